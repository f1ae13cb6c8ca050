#include "shell/window_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "im/ui/im_display_screen.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/im/fake_im_display_core.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::RecordingScreen;

// Keeps every frame it makes within reach of the test.
class FrameKeepingToolkit : public platform::HeadlessUiToolkit {
public:
    std::unique_ptr<platform::Frame> CreateFrame() override {
        auto frame = std::make_unique<platform::HeadlessFrame>();
        frames.push_back(frame.get());
        return frame;
    }
    // Only those of open windows may be used.
    std::vector<platform::HeadlessFrame*> frames;
};

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { LoadStrings(); }

    // Registers a controller for key whose screens subscribe to names.
    void Register(const std::string& key, std::vector<std::string> names) {
        ASSERT_TRUE(manager.Screens().RegisterFactory(key, [this, key, names] {
            ++built[key];
            auto screen = std::make_unique<RecordingScreen>("<p>" + key + "</p>", names);
            const ScreenEntry* entry = FindScreenEntry(key);
            screen->SetSize(entry->width, entry->height);
            live[key] = screen.get();
            screen->on_destroyed = [this, key] { live.erase(key); };
            return screen;
        }));
    }
    // The key's screen while it exists, else null.
    RecordingScreen* Live(const std::string& key) {
        const auto found = live.find(key);
        return found != live.end() ? found->second : nullptr;
    }

    platform::HeadlessFrame& LastFrame() { return *toolkit.frames.back(); }

    std::map<std::string, int> built;
    std::map<std::string, RecordingScreen*> live;
    platform::HeadlessLoop loop;
    FrameKeepingToolkit toolkit;
    test::FakeCoreEnvironment environment;
    AppCore core{environment};
    platform::HeadlessSkin skin;
    WindowManager manager{loop, toolkit, core, skin};
};

TEST_F(WindowManagerTest, ANotificationReachesAnOpenScreenAfterTheCurrentMessage) {
    Register("CALL", {"MAKECALL", "INITIATECONFCALL"});
    EXPECT_FALSE(manager.Notify("MAKECALL", 1, 2));

    manager.ShowScreen("CALL", true);
    RecordingScreen* call = Live("CALL");
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(manager.Notify("MAKECALL", 1, 2));
    for (const char* other : {"makecall", "MAKECALL ", ""}) {
        EXPECT_FALSE(manager.Notify(other, 0, 0)) << '"' << other << '"';
    }
    EXPECT_TRUE(call->events.empty());

    loop.RunPending();
    ASSERT_EQ(call->events.size(), 1u);
    EXPECT_EQ(call->events[0].name, "MAKECALL");
    EXPECT_EQ(call->events[0].a, 1u);
    EXPECT_EQ(call->events[0].b, 2u);

    // The open screen is told again, not opened twice.
    manager.ShowCallScreen(3, 4, true);
    loop.RunPending();
    ASSERT_EQ(call->events.size(), 2u);
    EXPECT_EQ(call->events[1].name, "INITIATECONFCALL");
    EXPECT_EQ(built["CALL"], 1);
}

TEST_F(WindowManagerTest, AHeapTextGoesToTheScreenOrIsFreedWhenNoScreenListens) {
    manager.ShowEmail("nobody@example.com");      // no e-mail screen: the copy is freed here
    EXPECT_FALSE(manager.IsScreenOpen("EMAIL"));  // and nothing opens

    Register("EMAIL", {"OPENEMAIL"});
    manager.ShowEmail("a@example.com");
    loop.RunPending();
    RecordingScreen* email = Live("EMAIL");
    ASSERT_NE(email, nullptr);
    ASSERT_EQ(email->events.size(), 1u);
    EXPECT_EQ(email->events[0].text, "a@example.com");
}

class SharedNameTest : public WindowManagerTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedNameTest, OnlyTheFirstSubscriberReceivesItAndClosingEitherStopsIt) {
    Register("CALL", {"HANGUP"});
    Register("VIDEO", {"HANGUP"});
    manager.ShowScreen("CALL", true);
    manager.ShowScreen("VIDEO", true);

    EXPECT_TRUE(manager.Notify("HANGUP", 7, 0));
    loop.RunPending();
    ASSERT_EQ(Live("CALL")->events.size(), 1u);
    EXPECT_TRUE(Live("VIDEO")->events.empty());

    manager.CloseScreen(GetParam());
    EXPECT_EQ(Live(GetParam()), nullptr);
    EXPECT_FALSE(manager.Notify("HANGUP", 8, 0));
    loop.RunPending();
    RecordingScreen* left = Live(GetParam() == std::string("CALL") ? "VIDEO" : "CALL");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->events.size(), left == Live("CALL") ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(ClosingEither, SharedNameTest, ::testing::Values("CALL", "VIDEO"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(WindowManagerTest, HidingKeepsTheFrameAndItsScreen) {
    Register("CALL", {"MAKECALL"});
    manager.ShowScreen("CALL", true);
    platform::HeadlessFrame& frame = LastFrame();
    EXPECT_TRUE(frame.IsVisible());

    manager.ShowScreen("CALL", false);
    EXPECT_FALSE(frame.IsVisible());
    EXPECT_TRUE(manager.IsScreenOpen("CALL"));
    EXPECT_TRUE(manager.Notify("MAKECALL", 1, 0));
    loop.RunPending();

    manager.ShowScreen("CALL", true);
    EXPECT_TRUE(frame.IsVisible());
    EXPECT_EQ(toolkit.frames.size(), 1u);
    EXPECT_EQ(built["CALL"], 1);
    ASSERT_NE(Live("CALL"), nullptr);
    EXPECT_EQ(Live("CALL")->events.size(), 1u);
}

TEST_F(WindowManagerTest, FramesTakeTitleMenuAndSizeFromTheScreenTable) {
    Register("CALL", {});
    manager.ShowScreen("CALL", true);
    EXPECT_EQ(LastFrame().title(), "Call");
    EXPECT_FALSE(LastFrame().menus().empty());
    EXPECT_FALSE(LastFrame().resizable());
    EXPECT_EQ(LastFrame().Bounds().Width(), 375);
    EXPECT_EQ(LastFrame().Bounds().Height(), 620);

    // A frame key without its controller opens nothing: an empty frame could not even close.
    for (int twice = 0; twice < 2; ++twice) {
        manager.ShowScreen("DSIN", true);
        EXPECT_FALSE(manager.IsScreenOpen("DSIN"));
        EXPECT_EQ(toolkit.frames.size(), 1u);
    }
    Register("DSIN", {});
    Register("RSS", {});
    manager.ShowScreen("DSIN", false);
    EXPECT_TRUE(manager.IsScreenOpen("DSIN"));
    EXPECT_EQ(LastFrame().title(), "Desktop Share");
    EXPECT_TRUE(LastFrame().menus().empty());
    EXPECT_FALSE(LastFrame().IsVisible());

    manager.ShowScreen("RSS", true);
    EXPECT_EQ(LastFrame().title(), "RSS Reader");
    EXPECT_TRUE(LastFrame().resizable());
}

TEST_F(WindowManagerTest, KeysWithoutAFrameOfTheirOwnOpenNoWindow) {
    Register("MAINTOP", {});
    for (const char* key : {"MAINTOP", "call", "CALL ", ""}) {
        std::string title = "unchanged";
        EXPECT_EQ(manager.CreateFrame(key, title), nullptr) << '"' << key << '"';
        EXPECT_EQ(title, "unchanged");
        manager.ShowScreen(key, true);
        EXPECT_FALSE(manager.IsScreenOpen(key));
    }
    EXPECT_TRUE(toolkit.frames.empty());
    EXPECT_EQ(built["MAINTOP"], 0);
    EXPECT_NE(manager.CreateScreen("MAINTOP"), nullptr);
}

TEST_F(WindowManagerTest, ClosingFromTheFrameDestroysFrameViewAndScreen) {
    Register("CALL", {"MAKECALL"});
    manager.ShowScreen("CALL", true);
    LastFrame().RequestClose();
    loop.RunPending();
    EXPECT_EQ(Live("CALL"), nullptr);
    EXPECT_FALSE(manager.IsScreenOpen("CALL"));
    EXPECT_FALSE(manager.Notify("MAKECALL", 0, 0));

    // Opening again makes a new frame and a new screen.
    manager.ShowScreen("CALL", true);
    EXPECT_EQ(built["CALL"], 2);
    EXPECT_EQ(toolkit.frames.size(), 2u);
}

// A network tab's screen, over a core it never asks.
class NetworkScreen : public ImDisplayScreen {
public:
    NetworkScreen() : ImDisplayScreen(core_, {}) {}

private:
    test::FakeImDisplayCore core_;
};

TEST_F(WindowManagerTest, SwitchingTheMainPaneBuildsTheTabsScreen) {
    NetworkScreen* network = nullptr;
    ASSERT_TRUE(manager.Screens().RegisterFactory("IMDISPLAY", [&network] {
        auto screen = std::make_unique<NetworkScreen>();
        network = screen.get();
        return screen;
    }));
    EXPECT_FALSE(manager.SwitchMainPane(0, 2));  // no main window yet
    EXPECT_EQ(network, nullptr);

    ASSERT_TRUE(manager.CreateMainFrame(true));
    EXPECT_FALSE(manager.SwitchMainPane(0, 5));
    EXPECT_EQ(network, nullptr);
    EXPECT_FALSE(manager.SwitchMainPane(2, 0));  // no contact-list controller: nothing to post

    EXPECT_TRUE(manager.SwitchMainPane(0, 2));
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->NetworkType(), 2);
    loop.RunPending();  // the posted screen is freed with its message
}

TEST_F(WindowManagerTest, TheMainWindowIsMadeOnceThenShownOrHidden) {
    EXPECT_FALSE(manager.PostSignInState(0));
    ASSERT_TRUE(manager.CreateMainFrame(true));
    platform::HeadlessFrame& main = LastFrame();
    EXPECT_EQ(main.title(), "torvex");
    EXPECT_TRUE(main.IsVisible());

    ASSERT_TRUE(manager.CreateMainFrame(false));
    EXPECT_FALSE(main.IsVisible());
    EXPECT_EQ(toolkit.frames.size(), 1u);
    EXPECT_EQ(manager.GetMainFrame()->Name(), "MAIN");
}

TEST_F(WindowManagerTest, CloseAllClosesTheFramesAndForgetsTheMainWindowOnlyWhenAsked) {
    Register("CALL", {"MAKECALL"});
    ASSERT_TRUE(manager.CreateMainFrame(true));
    manager.ShowScreen("CALL", true);
    manager.ShowScreen("ABOUT", true);

    const std::vector<std::function<bool()>> posts = {
        [&] { return manager.PostSignInState(2); },
        [&] { return manager.PostImCommand(0, 0); },
        [&] { return manager.ShowToast(1, DuplicateString("someone")); },
        [&] { return manager.PostStartIdleTimer(); },
        [&] { return manager.PostVoiceMenu(); },
        [&] { return manager.ShowTabsPane(); },
        [&] { return manager.HideTabsPane(); },
    };

    manager.CloseAll(false);
    EXPECT_EQ(Live("CALL"), nullptr);
    EXPECT_FALSE(manager.IsScreenOpen("CALL"));
    EXPECT_FALSE(manager.IsScreenOpen("ABOUT"));
    EXPECT_FALSE(manager.Notify("MAKECALL", 0, 0));
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_TRUE(posts[i]()) << i;
    }

    manager.CloseAll(true);
    EXPECT_EQ(manager.GetMainFrame(), nullptr);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_FALSE(posts[i]()) << i;
    }
    loop.RunPending();
}

}  // namespace
}  // namespace torvex
