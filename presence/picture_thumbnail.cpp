/*
 * Turns a picture file into a small JPEG of fixed size through FreeImage. Each bitmap is unloaded
 * in the branch that obtained it, so a step that fails still frees the earlier ones, and the
 * result stays false.
 */
#include "presence/picture_thumbnail.h"

#include <FreeImage.h>

namespace torvex {

bool MakePictureThumbnail(const std::string& source, const std::string& destination) {
    // TRUE keeps FreeImage from loading external plugins.
    FreeImage_Initialise(TRUE);
    bool written = false;
    // The format is told from the file's content, not its extension.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(source.c_str(), 0);
    if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format)) {
        if (FIBITMAP* picture = FreeImage_Load(format, source.c_str(), 0)) {
            // JPEG holds 8-bit grey or 24-bit colour only; other depths are turned into colour.
            FIBITMAP* colour = FreeImage_ConvertTo24Bits(picture);
            if (colour != nullptr) {
                if (FIBITMAP* scaled =
                        FreeImage_Rescale(colour, kThumbnailWidth, kThumbnailHeight, FILTER_BOX)) {
                    written = FreeImage_Save(FIF_JPEG, scaled, destination.c_str(), 0) != FALSE;
                    FreeImage_Unload(scaled);
                }
                FreeImage_Unload(colour);
            }
            FreeImage_Unload(picture);
        }
    }
    FreeImage_DeInitialise();
    return written;
}

}  // namespace torvex
