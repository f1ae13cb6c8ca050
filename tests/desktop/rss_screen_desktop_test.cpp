#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_cores/rss_screen_core.h"
#include "core/app_core.h"
#include "foundation/configuration_texts.h"
#include "foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "platform/loop.h"
#include "platform/window_handle.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "services/feed_event.h"
#include "services/ui/rss_screen.h"
#include "shell/base_frame.h"
#include "tests/local_service/local_service_process.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Where the page puts things: the header's colour and the height of a row of the feed list.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr int kRowHeight = 54;

// The subscriptions of a sign-in answer: each "RSS" element's "FID" and "URL".
std::vector<PendingFeed> SignInFeeds(const std::string& answer) {
    std::vector<PendingFeed> feeds;
    for (std::size_t at = answer.find("<RSS>"); at != std::string::npos;
         at = answer.find("<RSS>", at + 1)) {
        const std::string entry = test::Between(answer.substr(at), "<RSS>", "</RSS>");
        feeds.push_back(
            {test::Between(entry, "<FID>", "</FID>"), test::Between(entry, "<URL>", "</URL>")});
    }
    return feeds;
}

// The RSS screen in a real frame over a client core signed in to the local service: the
// service holds two subscriptions, which reach the core as the sign-in answer gives them.
class RssScreenDesktopTest : public test::ShippedTemplatesTest, private platform::MessageTarget {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the RSS screen needs one (run under xvfb-run)";
        }
        LoadStrings();
        ASSERT_TRUE(service.Start());
        const std::string aid = service.AddAccount("alice", "secret1", "Alice", "Able");
        std::string answer = SignIn();
        const std::string sid = test::Between(answer, "<SID>", "</SID>");
        for (const char* name : {"harbour", "weather"}) {
            service.Post("add_feed", "sid=" + sid + "&aid=" + aid + "&feedurl=" +
                                         service.BaseUrl() + "/feeds/" + name + ".xml");
        }
        // The next sign-in's answer carries both.
        answer = SignIn();
        feeds = SignInFeeds(answer);
        ASSERT_EQ(feeds.size(), 2u);

        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        ASSERT_TRUE(texts.SetPlain(kConfigServiceAddress, service.BaseUrl() + "/"));
        core.SetConfigurationTexts(texts);
        core.SetEventSink(this, &RssScreenDesktopTest::KeepEvent);
        core.SetResultCallback(this, &RssScreenDesktopTest::KeepResult);
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        env.nat_answers = {nat};
        env.real_feed_store = true;
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        test::AppCoreProbe::Profile(core).sid = test::Between(answer, "<SID>", "</SID>");
        test::AppCoreProbe::Profile(core).aid = aid;
        core.Worker()->SetDispatcher(this, &RssScreenDesktopTest::Dispatch);
    }

    void TearDown() override {
        frame.reset();
        core.StopCommandWorker();
        core.Reset();
    }

    std::string SignIn() {
        return service.Post("signin",
                            test::SignInBody("alice", "secret1", service.Address(11), 51000));
    }

    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        static_cast<RssScreenDesktopTest*>(context)->core.DispatchCommand(std::move(command));
    }

    // The core's events reach the user-interface thread as posted messages, as they reach the
    // main window, so that they also arrive while a modal dialog runs its own loop.
    static void KeepEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<RssScreenDesktopTest*>(context);
        platform::PostMessage(self->events_window.Handle(), kEventMessage, 0, 0,
                              platform::Payload(std::move(event)));
    }

    static void KeepResult(void* context, uint8_t /*ok*/, int32_t code, int32_t /*type*/) {
        auto* self = static_cast<RssScreenDesktopTest*>(context);
        platform::PostMessage(self->events_window.Handle(), kResultMessage, 0,
                              static_cast<intptr_t>(code));
    }

    // Hands each report to the screen as the main window names it.
    void OnMessage(platform::Message& message) override {
        if (message.id == kResultMessage) {
            // Only recorded: the screen would answer with a modal message box, which no one
            // here closes.
            results.push_back(static_cast<int32_t>(message.lparam));
            return;
        }
        std::unique_ptr<CoreEvent> event = message.payload.Take<CoreEvent>();
        if (!event) {
            return;
        }
        if (event->GetType() == CEV_FEED_ADDED) {
            ++added;
            windows.Notify("ADDRSS", 0, 1);
            windows.Notify("ADDRSSDONE", 0, 0, platform::Payload(std::move(event)));
        } else if (event->GetType() == CEV_FEED_DELETED) {
            windows.Notify("DELRSSDONE", 0, 0, platform::Payload(std::move(event)));
        }
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    test::LocalServiceProcess service;
    std::vector<PendingFeed> feeds;
    test::FakeCoreEnvironment env;
    AppCore core{env};

    static constexpr uint32_t kEventMessage = 1;
    static constexpr uint32_t kResultMessage = 2;
    int added = 0;
    std::vector<int32_t> results;  // codes of failed subscriptions

    platform::DesktopLoop loop;
    platform::MessageWindow events_window{loop, *this};
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(RssScreenDesktopTest, TwoSubscribedFeedsShowAndTheUserSwitchesAndSubscribes) {
    core.QueueSignInFeeds(feeds);
    RssScreenCore view_of_core(core);
    auto made = std::make_unique<RssScreen>(view_of_core, Templates());
    RssScreen& screen = *made;

    frame = std::make_unique<BaseFrame>(context);
    frame->SetName("RSS");
    ASSERT_TRUE(frame->LoadFrame());
    BaseView& view = *frame->GetActiveView();
    view.SetScreen(std::move(made));
    frame->Window()->SetTitle("RSS Reader");
    view.OnInitialUpdate();
    frame->Window()->Show();

    // Opening the screen fetched both feeds, one after the other.
    ASSERT_TRUE(Expect([&] { return added >= 2; }));
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    const auto shows = [&](const char* text) {
        return screen.PageText().find(text) != std::string::npos;
    };
    ASSERT_TRUE(Expect([&] {
        return shows("Loop news harbour") && shows("Loop news weather") && html.PageReady() &&
               driver::ScreenOrigin(view);
    }));
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const platform::Rect area = driver::Allocation(view);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const auto at = [&origin](int x, int y) {
        return platform::ScreenPoint{origin.x + x, origin.y + y};
    };
    // Painted: the header's blue, and the dark letters of the feed list's row (0, 1, 2).
    const auto painted_row = [&](int row) {
        if (driver::PixelAt(at(5, 5)) != kHeaderBlue) {
            return false;
        }
        for (int y = 105 + kRowHeight * row; y < 125 + kRowHeight * row; ++y) {
            const std::optional<uint32_t> pixel = driver::PixelAt(at(31, y));
            if (pixel && (*pixel & 0xFF) < 0x80) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Expect([&] { return painted_row(1); }));
    driver::Settle();
    EXPECT_EQ(screen.SelectedFeed(), feeds[0].id);
    EXPECT_NE(screen.PageText().find("The second story."), std::string::npos);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("rss_screen.png").string()));

    // The second feed's title in the list on the left.
    ASSERT_TRUE(driver::Click(at(80, 115 + kRowHeight)));
    ASSERT_TRUE(Expect([&] { return screen.SelectedFeed() == feeds[1].id; }));
    // The page is built again: clicks go to the new one.
    driver::Settle();
    ASSERT_TRUE(Expect([&] { return html.PageReady() && painted_row(1); }));

    // A third subscription through the form at the bottom: the address goes to the service.
    ASSERT_TRUE(driver::Click(at(width / 2, height - 28)));
    ASSERT_TRUE(Expect(
        [&] { return driver::HasKeyboardFocus(html) && driver::FocusedFieldName(html) == "T1"; }));
    // The field starts with "http://": all of it is typed over.
    ASSERT_TRUE(driver::TypeWithControl('a'));
    const std::string market = service.BaseUrl() + "/feeds/market.xml";
    ASSERT_TRUE(driver::TypeText(market));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(html) == market; }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("rss_screen_typed.png").string()));
    ASSERT_TRUE(driver::Click(at(width - 46, height - 28)));
    ASSERT_TRUE(Expect([&] { return added >= 3 || !results.empty(); }));
    ASSERT_EQ(results, std::vector<int32_t>{});
    ASSERT_TRUE(Expect([&] { return shows("Loop news market") && html.PageReady(); }));
    EXPECT_NE(screen.SelectedFeed(), feeds[0].id);
    EXPECT_NE(screen.SelectedFeed(), feeds[1].id);
    EXPECT_TRUE(core.HasFeedUrl(market));
    ASSERT_TRUE(Expect([&] { return painted_row(2); }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("rss_screen_subscribed.png").string()));
}

}  // namespace
}  // namespace torvex
