/*
 * Checks the thumbnail maker on real files in a temporary folder: a picture it can read must come
 * out as a JPEG of fixed size, and input it cannot read must return false and leave no destination
 * file.
 */
#include "presence/picture_thumbnail.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

// A square PNG of that side with an alpha channel, as pictures from the desktop often have.
std::string WritePng(const std::filesystem::path& folder, int side) {
    const std::string path = (folder / "square.png").string();
    // 32 bits per pixel include alpha, which JPEG cannot hold, so the maker has to cope with
    // dropping it.
    FIBITMAP* picture = FreeImage_Allocate(side, side, 32);
    RGBQUAD colour{40, 160, 220, 255};
    FreeImage_FillBackground(picture, &colour, 0);
    EXPECT_TRUE(FreeImage_Save(FIF_PNG, picture, path.c_str(), 0));
    FreeImage_Unload(picture);
    return path;
}

TEST(PictureThumbnailTest, ASquarePictureIsStretchedToA75By56Jpeg) {
    testing::TempFolder folder;
    const std::string source = WritePng(folder.Path(), 400);
    const std::string destination = (folder.Path() / "thumb").string();
    ASSERT_TRUE(MakePictureThumbnail(source, destination));
    // The destination has no extension, so the type is found from the file's content.
    EXPECT_EQ(FreeImage_GetFileType(destination.c_str(), 0), FIF_JPEG);
    FIBITMAP* made = FreeImage_Load(FIF_JPEG, destination.c_str(), 0);
    ASSERT_NE(made, nullptr);
    // Keeping the proportions of 400 by 400 would give 56 by 56; a width of 75 shows the stretch.
    EXPECT_EQ(FreeImage_GetWidth(made), 75u);
    EXPECT_EQ(FreeImage_GetHeight(made), 56u);
    FreeImage_Unload(made);
}

TEST(PictureThumbnailTest, AFileThatIsNoPictureOrIsMissingMakesNothing) {
    testing::TempFolder folder;
    // The name ends in ".png", so trusting the extension would not be enough to refuse it.
    const std::string text = (folder.Path() / "notes.png").string();
    std::ofstream(text) << "not a picture";
    const std::string destination = (folder.Path() / "thumb").string();
    EXPECT_FALSE(MakePictureThumbnail(text, destination));
    EXPECT_FALSE(MakePictureThumbnail((folder.Path() / "missing.png").string(), destination));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

}  // namespace
}  // namespace torvex
