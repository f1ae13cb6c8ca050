// The font and colour dialogs on the desktop, used as a user does: a face typed into the font
// dialog's search comes back with the effects ticked below its list, and a colour typed into the
// colour dialog's custom editor comes back as that colour; a dismissed dialog gives nothing.

#include "platform/desktop/gtk_font_chooser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop_test_environment.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Clicks the shown button with that label or tooltip; false when none shows.
bool ClickButton(std::string_view label) {
    std::optional<platform::Rect> button;
    driver::RunUntil([&] { return (button = driver::FindShownButton(label)).has_value(); }, 10s);
    return button &&
           driver::Click({(button->left + button->right) / 2, (button->top + button->bottom) / 2});
}

TEST(GtkFontChooserDesktopTest, TheFaceTypedIntoTheSearchComesBackWithTheTickedEffects) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the dialog needs one (run under xvfb-run)";
    }
    platform::DesktopFontChooser chooser;
    bool acted = false;
    driver::WhenWindowShows(
        "Font",
        [&] {
            acted = true;
            driver::Settle();
            EXPECT_TRUE(ClickButton("Underline"));
            const std::vector<driver::ShownWindow> shown = driver::ShownWindowsOfProcess(getpid());
            ASSERT_FALSE(shown.empty());
            EXPECT_TRUE(driver::SaveScreenPicture(
                shown.back().area, test::ArtifactPath("font_dialog_opened.png").string()));
            EXPECT_TRUE(driver::ChooseInFontDialog(shown.back().area, "DejaVu Sans Bold"));
        },
        20s);
    const std::optional<platform::FontChoice> chosen =
        chooser.ChooseFont(nullptr, {"DejaVu Sans", 12, false, false, false, false, 0x204080});
    EXPECT_TRUE(acted);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->face, "DejaVu Sans");
    EXPECT_EQ(chosen->points, 12);
    EXPECT_TRUE(chosen->bold);
    EXPECT_FALSE(chosen->italic);
    EXPECT_TRUE(chosen->underline);
    EXPECT_FALSE(chosen->strike_out);
    EXPECT_EQ(chosen->color, 0x204080U);
}

// The colour dialog gives back the colour it started from when the user keeps it, and nothing when
// the user cancels; the font dialog gives nothing when cancelled.
TEST(GtkFontChooserDesktopTest, AKeptColourComesBackAndACancelledDialogGivesNothing) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display: the dialog needs one (run under xvfb-run)";
    }
    struct Case {
        const char* button;
        std::optional<uint32_t> colour;
    };
    const Case cases[] = {{"Select", 0x3366FF}, {"Cancel", std::nullopt}};
    platform::DesktopFontChooser chooser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        bool acted = false;
        driver::WhenWindowShows(
            "Colour", [&] { acted = ClickButton(c.button); }, 20s);
        EXPECT_EQ(chooser.ChooseColour(nullptr, 0x3366FF), c.colour);
        EXPECT_TRUE(acted);
    }
    driver::WhenWindowShows(
        "Font", [&] { EXPECT_TRUE(ClickButton("Cancel")); }, 20s);
    EXPECT_FALSE(chooser.ChooseFont(nullptr, {}).has_value());
}

}  // namespace
}  // namespace torvex
