#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/register_screens.h"
#include "commands/end_session_command.h"
#include "core/app_core.h"
#include "foundation/configuration_texts.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/ui_platform.h"
#include "service/http_request_registry.h"
#include "shell/program_templates.h"
#include "shell/window_manager.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"

namespace torvex {
namespace {

// The display-free interface, keeping the page views it makes so that a test can press their
// buttons.
class ViewKeepingUi : public platform::UiPlatform {
public:
    class KeepingToolkit : public platform::HeadlessUiToolkit {
    public:
        std::unique_ptr<platform::HtmlView> CreateHtmlView() override {
            auto view = std::make_unique<platform::HeadlessHtmlView>();
            last_view = view.get();
            return view;
        }
        // The view of the window opened last; only valid while that window is open.
        platform::HeadlessHtmlView* last_view = nullptr;
    };

    bool InitKits() override { return true; }
    bool HasDisplay() const override { return false; }
    platform::Loop& GetLoop() override { return loop; }
    platform::UiToolkit& Toolkit() override { return toolkit; }
    platform::Skin& GetSkin() override { return skin; }

    platform::HeadlessLoop loop;
    KeepingToolkit toolkit;
    platform::HeadlessSkin skin;
};

// A signed-in core with the program's screens, whose feeds and weather reports come from a stub
// on the loopback. The test's thread is the interface's; the core's worker ends the session.
class SessionEndRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStrings();
        templates.LoadTemplates();
        NameProgramTemplates(templates);
        stub.SetAddress("127.77.36.3");
        ASSERT_TRUE(stub.Start());
        stub.SetHandler([](const test::StubRequest& request) {
            if (request.path == "/metar/EDDF.TXT") {
                return test::StubAnswer{200, "text/plain", "EDDF 141250Z 27010KT 9999 12/04 Q1015"};
            }
            return test::StubAnswer{200, "text/xml", test::ReadFixture("feeds/rss20.xml")};
        });

        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        ASSERT_TRUE(texts.SetPlain(kConfigWeatherBase, stub.BaseUrl()));
        ASSERT_TRUE(texts.SetPlain(kConfigWeatherPath, "/metar/"));
        core.SetConfigurationTexts(texts);
        core.SetResultCallback(this, &SessionEndRequestsTest::KeepResult);
        test::AppCoreProbe::Profile(core).login_id = "alice";
        core.SaveUserSettings("ICAO", "EDDF");
        env.real_feed_store = true;
        RegisterScreens(manager, core, ui);
    }

    void TearDown() override {
        manager.CloseAll(true);
        core.StopCommandWorker();
        core.Reset();
        ForgetProgramTemplates(templates);
        FreeStrings();
    }

    static void KeepResult(void* context, uint8_t, int32_t, int32_t type) {
        auto* self = static_cast<SessionEndRequestsTest*>(context);
        if (type == CMD_END_SESSION) {
            std::lock_guard lock(self->mutex);
            self->ended = true;
            self->changed.notify_all();
        }
    }

    bool Ended() {
        std::lock_guard lock(mutex);
        return ended;
    }

    // The user opens the RSS Reader, whose opening fetches the next queued feed, and closes it;
    // then presses Ok in the Preferences, which saves the station and asks for its weather.
    void OpenTheReaderAndPressOk() {
        manager.ShowScreen("RSS", true);
        manager.CloseScreen("RSS");
        manager.ShowScreen("PREFS", true);
        ui.loop.RunPending();
        if (manager.IsScreenOpen("PREFS")) {
            ASSERT_TRUE(ui.toolkit.last_view->PressButton("prefs", " Ok "));
            ui.loop.RunPending();
            manager.CloseScreen("PREFS");
        }
    }

    test::HttpStubServer stub;
    test::FakeCoreEnvironment env;
    AppCore core{env};
    ViewKeepingUi ui;
    TemplateStore templates;
    WindowManager manager{ui.loop, ui.toolkit, core, ui.skin};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

// The session ends on the worker (a sign-out's answer, the service's notice) while the user
// opens the RSS Reader and presses the Preferences' Ok: what they start never reaches a request
// registry that the end has let go of.
TEST_F(SessionEndRequestsTest, TheReaderAndThePreferencesStartNothingOnAnEndedSession) {
    constexpr int kRounds = 40;
    std::vector<PendingFeed> feeds;
    for (int i = 0; i < 40; ++i) {
        feeds.push_back({std::to_string(i), stub.BaseUrl() + "/news.xml"});
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        env.nat_answers = {nat};
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        core.QueueSignInFeeds(feeds);
        core.StartWeather();
        {
            std::lock_guard lock(mutex);
            ended = false;
        }
        ASSERT_TRUE(core.Worker()->Post(std::make_unique<EndSessionCommand>(1, std::string())));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Ended() && std::chrono::steady_clock::now() < deadline) {
            OpenTheReaderAndPressOk();
        }
        ASSERT_TRUE(Ended());
        // Once it has ended, neither starts anything.
        OpenTheReaderAndPressOk();
        EXPECT_FALSE(test::AppCoreProbe::Requests(core)->IsOpen());
        EXPECT_EQ(test::AppCoreProbe::Requests(core)->Count(), 0u);
    }
}

}  // namespace
}  // namespace torvex
