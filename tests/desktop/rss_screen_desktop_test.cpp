#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/foundation/configuration_texts.h"
#include "core/foundation/message_strings.h"
#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/desktop/ui_driver.h"
#include "platform/desktop/web_html_view.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "services/feed_event.h"
#include "services/ui/rss_screen.h"
#include "services/ui/rss_screen_factory.h"
#include "shell/base_frame.h"
#include "shell/template_store.h"
#include "tests/local_service/local_service_process.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/test_artifacts.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = platform::ui_driver;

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
class RssScreenDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the RSS screen needs one (run under xvfb-run)";
        }
        LoadStrings();
        templates.LoadTemplates();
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
        core.Reset();
        core.StopCommandWorker();
    }

    std::string SignIn() {
        return service.Post("signin",
                            test::SignInBody("alice", "secret1", service.Address(11), 51000));
    }

    // The core's answer dispatch, as far as feeds go.
    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<RssScreenDesktopTest*>(context);
        auto* response = dynamic_cast<WebResponseCommand*>(command.get());
        if (response == nullptr) {
            self->core.DispatchCommand(std::move(command));
            return;
        }
        HttpRequestRegistry* requests = test::AppCoreProbe::Requests(self->core);
        if (HttpRequest* request = requests != nullptr ? requests->Find(*response) : nullptr) {
            self->core.OnFeedWebResponse(*request);
            requests->Remove(request);
        }
    }

    static void KeepEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<RssScreenDesktopTest*>(context);
        std::lock_guard lock(self->mutex);
        self->events.push_back(std::move(event));
    }

    // Hands the core's events to the screen as the main window names them; on the
    // user-interface thread. The number of feed additions so far.
    int DeliverEvents() {
        std::deque<std::unique_ptr<CoreEvent>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(events);
        }
        for (auto& event : taken) {
            if (event->GetType() == CEV_FEED_ADDED) {
                ++added;
                windows.Notify("ADDRSS", 0, 1);
                windows.Notify("ADDRSSDONE", 0, 0, platform::Payload(std::move(event)));
            } else if (event->GetType() == CEV_FEED_DELETED) {
                windows.Notify("DELRSSDONE", 0, 0, platform::Payload(std::move(event)));
            }
        }
        return added;
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    test::LocalServiceProcess service;
    std::vector<PendingFeed> feeds;
    test::FakeCoreEnvironment env;
    AppCore core{env};
    TemplateStore templates;

    std::mutex mutex;
    std::deque<std::unique_ptr<CoreEvent>> events;
    int added = 0;

    platform::DesktopLoop loop;
    platform::DesktopUiToolkit toolkit;
    test::FakeScreenWindows windows;
    ViewContext context{loop, toolkit, windows};
    std::unique_ptr<BaseFrame> frame;
};

TEST_F(RssScreenDesktopTest, TwoSubscribedFeedsShowAndTheUserSwitchesAndSubscribes) {
    core.QueueSignInFeeds(feeds);
    RssScreenCore view_of_core(core);
    auto made = std::make_unique<RssScreen>(
        view_of_core,
        [this](std::string_view name, std::string& out) { templates.GetTemplate(name, out); });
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
    ASSERT_TRUE(Expect([&] { return DeliverEvents() >= 2; }));
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    ASSERT_TRUE(Expect([&] { return html.PageReady() && driver::ScreenOrigin(view); }));
    driver::RunFor(300ms);
    driver::Settle();
    EXPECT_EQ(screen.SelectedFeed(), feeds[0].id);
    EXPECT_NE(screen.PageText().find("Loop news harbour"), std::string::npos);
    EXPECT_NE(screen.PageText().find("Loop news weather"), std::string::npos);
    EXPECT_NE(screen.PageText().find("The second story."), std::string::npos);
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("rss_screen.png").string()));

    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const platform::Rect area = driver::Allocation(view);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const auto at = [&origin](int x, int y) {
        return platform::ScreenPoint{origin.x + x, origin.y + y};
    };

    // The second feed's title in the list on the left.
    ASSERT_TRUE(driver::Click(at(80, 169)));
    ASSERT_TRUE(Expect([&] { return screen.SelectedFeed() == feeds[1].id; }));

    // A third subscription through the form at the bottom: the address goes to the service.
    ASSERT_TRUE(driver::Click(at(width / 2, height - 28)));
    ASSERT_TRUE(Expect(
        [&] { return driver::HasKeyboardFocus(html) && driver::FocusedFieldName(html) == "T1"; }));
    ASSERT_TRUE(driver::TypeText(service.BaseUrl().substr(7) + "/feeds/market.xml"));
    ASSERT_TRUE(driver::Click(at(width - 46, height - 28)));
    ASSERT_TRUE(Expect([&] { return DeliverEvents() >= 3; }));
    ASSERT_TRUE(
        Expect([&] { return screen.PageText().find("Loop news market") != std::string::npos; }));
    EXPECT_NE(screen.SelectedFeed(), feeds[0].id);
    EXPECT_NE(screen.SelectedFeed(), feeds[1].id);
    EXPECT_TRUE(core.HasFeedUrl(service.BaseUrl() + "/feeds/market.xml"));
    driver::RunFor(300ms);
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("rss_screen_subscribed.png").string()));
}

}  // namespace
}  // namespace torvex
