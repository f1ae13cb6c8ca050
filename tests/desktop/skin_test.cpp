/*
 * Checks the program's six skins at three levels: the mapping from skin number to name, the
 * headless kit that remembers a name, and the desktop kit that recolours real windows. One table,
 * kSkins, drives them: its order is the order of the skin numbers, and its colours are what the
 * menu bar must show. The desktop tests judge by pixels read from a frame on screen, so they are
 * skipped without a display. A new look is painted only as the loop runs, hence the waits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/desktop/desktop_frame.h"
#include "platform/desktop/desktop_skin.h"
#include "platform/desktop/web_html_view.h"
#include "platform/headless/headless_skin.h"
#include "platform/skin.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/ui_driver.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;

// The menu bar colour of each of the program's skins.
constexpr struct {
    std::string_view name;
    uint32_t menu_bar;
} kSkins[] = {
    {"DEFAULTSKIN", 0xC0BCB4}, {"KROMOYELLOWSKIN", 0xD9A816}, {"KROMOBLUESKIN", 0x3F6FB5},
    {"DEVIORSKIN", 0x4A3F5C},  {"GREANSKIN", 0x3F8A3A},       {"BLUESTEEL", 0x4682B4},
};

TEST(SkinTest, EverySkinNumberHasASkinOfTheProgram) {
    ASSERT_EQ(std::size(kSkins), kSkinNames.size());
    for (std::size_t i = 0; i < kSkinNames.size(); ++i) {
        EXPECT_EQ(SkinName(static_cast<long>(i)), kSkins[i].name);
    }
    // Numbers 0 to 5 have a skin; 6 is the first past the end and -1 the first below the start,
    // and both fall back to the skin of number 0.
    EXPECT_EQ(SkinName(6), "DEFAULTSKIN");
    EXPECT_EQ(SkinName(-1), "DEFAULTSKIN");
}

TEST(SkinTest, WithoutADisplayTheKitRemembersTheSkin) {
    HeadlessSkin skin;
    for (const auto& s : kSkins) {
        EXPECT_TRUE(skin.LoadSkin(s.name)) << s.name;
        EXPECT_EQ(skin.Loaded(), s.name);
    }
    EXPECT_FALSE(skin.LoadSkin("devior"));
    // The loop above ended on the last row of kSkins, so that name must survive a refused load.
    EXPECT_EQ(skin.Loaded(), "BLUESTEEL");
    skin.Shutdown();
    EXPECT_EQ(skin.Loaded(), "");
}

class DesktopSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the desktop implementations need one (run under xvfb-run)";
        }
        view_ = std::make_unique<WebHtmlView>();
        frame_ = std::make_unique<DesktopFrame>();
        frame_->SetMenuBar({{"&Help", 0, {}}});
        frame_->SetContent(*view_);
        frame_->CenterOnDesktop(420, 200);
        frame_->Show();
    }

    // Whether the menu bar, right of its one menu, comes to show a colour that accepts.
    bool MenuBarBecomes(const std::function<bool(uint32_t)>& accepts) {
        const Rect bounds = frame_->Bounds();
        // The one menu sits at the left, so a point 20 in from the right edge and 4 down hits bare
        // bar and not a label.
        const ScreenPoint where{bounds.right - 20, bounds.top + 4};
        return test::ui_driver::RunUntil(
            [&] {
                // An unreadable pixel counts as not yet, and the wait goes on.
                const auto pixel = test::ui_driver::PixelAt(where);
                return pixel && accepts(*pixel);
            },
            5s);
    }
    bool MenuBarShows(uint32_t colour) {
        return MenuBarBecomes([&](uint32_t pixel) { return pixel == colour; });
    }

    // Made once the display is open; the frame goes before its content.
    std::unique_ptr<WebHtmlView> view_;
    std::unique_ptr<DesktopFrame> frame_;
};

TEST_F(DesktopSkinTest, EachSkinColoursTheWindowsAndShutdownTakesItAway) {
    DesktopSkin skin;
    skin.Init("torvex");
    for (const auto& s : kSkins) {
        ASSERT_TRUE(skin.LoadSkin(s.name)) << s.name;
        EXPECT_TRUE(MenuBarShows(s.menu_bar)) << s.name;
    }
    skin.Shutdown();
    // No skin's rules stay behind, not even those of the skins before the last.
    EXPECT_TRUE(MenuBarBecomes([](uint32_t pixel) {
        return std::none_of(std::begin(kSkins), std::end(kSkins),
                            [&](const auto& s) { return s.menu_bar == pixel; });
    }));
}

TEST_F(DesktopSkinTest, AnUnusableSkinLeavesTheLookAsItWas) {
    constexpr std::string_view kGood =
        "menubar { background-color: #123456; background-image: none; }";
    constexpr std::string_view kBroken = "menubar { background-color: no-such-colour; }";
    // The texts are literals with static storage, so the byte ranges in the table stay valid; each
    // end is the start plus the length, without the terminating zero.
    const auto bytes = [](std::string_view text) {
        return reinterpret_cast<const uint8_t*>(text.data());
    };
    const PackedResource table[] = {
        {"SKIN", "GOOD", 0, bytes(kGood), bytes(kGood) + kGood.size()},
        {"SKIN", "BROKEN", 0, bytes(kBroken), bytes(kBroken) + kBroken.size()},
    };
    const PackedResources resources(table);
    DesktopSkin skin(resources);
    ASSERT_TRUE(skin.LoadSkin("GOOD"));
    EXPECT_TRUE(MenuBarShows(0x123456));
    EXPECT_FALSE(skin.LoadSkin("BROKEN"));
    EXPECT_FALSE(skin.LoadSkin("MISSING"));
    // The old colour is already on screen, so MenuBarShows would pass at its first look; running
    // the loop before it gives a wrongly applied skin time to show.
    test::ui_driver::RunFor(100ms);
    EXPECT_TRUE(MenuBarShows(0x123456));
}

}  // namespace
}  // namespace torvex::platform
