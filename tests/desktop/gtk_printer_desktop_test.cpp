// Printing a conversation into a PDF file instead of on paper: the pages it takes, their margins,
// and that every line lands on exactly one page.

#include "platform/desktop/gtk_printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/desktop_test_environment.h"
#include "tests/support/pdf_pages.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

namespace driver = test::ui_driver;

constexpr double kDotsPerInch = 72;
constexpr uint32_t kPictureRed = 0xE01010;

// "line 1" to "line N", one a paragraph, in 12 points, the first one bold and led by a picture.
platform::RichText NumberedLines(int count) {
    platform::RichText text;
    platform::CharFormat format;
    format.size = 240;
    format.bold = true;
    text.AppendPicture(
        std::make_shared<platform::Bitmap>(platform::Bitmap::Filled(20, 20, kPictureRed)), format);
    for (int i = 1; i <= count; ++i) {
        text.AppendText("line " + std::to_string(i) + "\n", format);
        format.bold = false;
    }
    return text;
}

// Whether every pixel within the margin of the page's edges is white.
bool MarginIsBlank(const platform::Bitmap& page, int margin) {
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const bool inside =
                x >= margin && x < page.width - margin && y >= margin && y < page.height - margin;
            if (!inside && page.At(x, y) != 0xFFFFFF) {
                return false;
            }
        }
    }
    return true;
}

bool HasColour(const platform::Bitmap& page, uint32_t colour) {
    for (const uint32_t pixel : page.pixels) {
        if (pixel == colour) {
            return true;
        }
    }
    return false;
}

TEST(GtkPrinterDesktopTest, ATranscriptTakesAsManyPagesAsItNeedsWithOneInchMargins) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: GTK's printing needs one (run under xvfb-run)";
    }
    struct Case {
        int lines;
        size_t fewest_pages;
        size_t most_pages;
    };
    const Case cases[] = {{3, 1, 1}, {150, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        testing::TempFolder folder;
        const std::filesystem::path pdf = folder.Path() / "printed.pdf";
        platform::DesktopPrinter printer(pdf.string());
        ASSERT_TRUE(printer.Print(nullptr, "torvex-im-conversation", NumberedLines(c.lines)));

        const std::vector<platform::Bitmap> pages = test::ReadPdfPages(pdf, kDotsPerInch);
        ASSERT_GE(pages.size(), c.fewest_pages);
        ASSERT_LE(pages.size(), c.most_pages);
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            // Ink stays an inch (less a pixel of rounding) off every edge.
            EXPECT_TRUE(MarginIsBlank(pages[i], static_cast<int>(kDotsPerInch) - 1));
            EXPECT_NE(pages[i],
                      platform::Bitmap::Filled(pages[i].width, pages[i].height, 0xFFFFFF));
            const platform::Bitmap& page = pages[i];
            EXPECT_TRUE(driver::SavePixelsPicture(
                page.pixels, page.width, page.height,
                test::ArtifactPath("printed_" + std::to_string(c.lines) + "_lines_page_" +
                                   std::to_string(i + 1) + ".png")
                    .string()));
        }
        EXPECT_TRUE(HasColour(pages[0], kPictureRed)) << "the picture was not printed";

        // Every line is on exactly one page, in order.
        std::string all;
        for (const std::string& text : test::ReadPdfTexts(pdf)) {
            all += text + "\n";
        }
        size_t at = 0;
        for (int i = 1; i <= c.lines; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            const size_t found = all.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << " is missing: " << all;
            EXPECT_EQ(all.find(line, found + 1), std::string::npos) << line << " printed twice";
            at = found + line.size();
        }
    }
}

}  // namespace
}  // namespace torvex
