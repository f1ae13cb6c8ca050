/*
 * Checks feed storage, the whole subscription path and the text helpers beneath it. The plain
 * store tests use a FeedStore directly, while the session tests run a real core against a local
 * HTTP stub. There a call on the core leads to requests that Answer serves, Dispatch counts and
 * passes on the responses, and KeepEvent and KeepResult collect the outcome. Tests wait on that
 * outcome before looking at the store or the recorded requests. The lists shared between these
 * callbacks and the test body are guarded by one mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/timer_command.h"
#include "commands/timer_service.h"
#include "core/app_core.h"
#include "foundation/configuration_texts.h"
#include "service/http_request_registry.h"
#include "service/web_response_command.h"
#include "services/feed_event.h"
#include "services/feed_store.h"
#include "services/feed_subscription.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"

namespace torvex {
namespace {

using test::ReadFixture;
using test::StubAnswer;
using test::StubRequest;

TEST(FeedStoreTest, StoringReplacingAndRemovingFeeds) {
    FeedStore store;
    EXPECT_TRUE(store.AddFeed("2", "http://a.test/x.xml", ReadFixture("feeds/rss20.xml")));
    EXPECT_TRUE(store.HasFeedUrl("http://a.test/x.xml"));
    // Addresses are compared with case, so a capital X in the path is another feed.
    EXPECT_FALSE(store.HasFeedUrl("http://a.test/X.xml"));

    // The same id again replaces the feed and its items; a failed parse still leaves it there.
    EXPECT_FALSE(store.AddFeed("2", "http://a.test/y.html", ReadFixture("feeds/not_rss.html")));
    // Feeds() is read between Lock and Unlock, and the reference to the feed points into the
    // store, so it is not used after Unlock.
    store.Lock();
    ASSERT_EQ(store.Feeds().size(), 1u);
    const Feed& feed = *store.Feeds().at("2");
    EXPECT_EQ(feed.parsed, 0);
    EXPECT_TRUE(feed.title.empty());
    EXPECT_TRUE(feed.items.empty());
    EXPECT_EQ(feed.feed_url, "http://a.test/y.html");
    store.Unlock();
    EXPECT_FALSE(store.HasFeedUrl("http://a.test/x.xml"));

    // An id that is not stored is accepted quietly. This call is made without the lock and passes
    // true; the next is made with the lock held and passes false.
    store.RemoveFeed("9", true);
    store.Lock();
    store.RemoveFeed("2", false);
    EXPECT_TRUE(store.Feeds().empty());
    store.Unlock();
}

TEST(FeedStoreTest, QueuedFeedsAreTakenInOrderAndARefreshQueuesEveryStoredFeed) {
    FeedStore store;
    EXPECT_FALSE(store.TakeNext());
    EXPECT_FALSE(store.RefreshAll());
    store.QueueFeeds({});
    EXPECT_EQ(store.PendingCount(), 0u);

    store.QueueFeeds({{"1", "http://a.test/a.xml"}, {"2", "http://a.test/b.xml"}});
    EXPECT_EQ(store.TakeNext(), (PendingFeed{"1", "http://a.test/a.xml"}));
    store.AddFeed("9", "http://a.test/9.xml", ReadFixture("feeds/rss20.xml"));
    store.AddFeed("10", "http://a.test/10.xml", ReadFixture("feeds/rss20.xml"));
    // Feed 1 has been taken and feed 2 still waits, so the refresh adds the stored feeds behind
    // it. Ids are ordered as strings, which puts "10" before "9" and gives 2, 10, 9.
    EXPECT_TRUE(store.RefreshAll());
    std::vector<std::string> taken;
    while (std::optional<PendingFeed> next = store.TakeNext()) {
        taken.push_back(next->id);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"2", "10", "9"}));
}

// A signed-in core whose feeds and service are an HTTP stub on the loopback. The test's worker
// hands each finished request to the core's feed answers, as the core's answer dispatch does,
// and everything else to the core's own dispatch.
class FeedSessionTest : public ::testing::Test {
protected:
    // The service address, the event sink and the result callback are in place before Initialise,
    // so the core has them from the start. The profile and the worker are reached only after it
    // has succeeded.
    void SetUp() override {
        stub.SetAddress("127.77.36.1");
        ASSERT_TRUE(stub.Start());
        stub.SetHandler([this](const StubRequest& request) { return Answer(request); });

        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        ASSERT_TRUE(texts.SetPlain(kConfigServiceAddress, stub.BaseUrl() + "/"));
        core.SetConfigurationTexts(texts);
        core.SetEventSink(this, &FeedSessionTest::KeepEvent);
        core.SetResultCallback(this, &FeedSessionTest::KeepResult);

        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        env.nat_answers = {nat};
        env.real_feed_store = true;
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        // The ampersand shows that form values are encoded: sent raw, it would end the sid field
        // after "S".
        test::AppCoreProbe::Profile(core).sid = "S&1";
        test::AppCoreProbe::Profile(core).aid = "A1";
        core.Worker()->SetDispatcher(this, &FeedSessionTest::Dispatch);
    }

    // The worker is stopped first, so that no command is dispatched into a core being reset, and
    // the stub goes last. Tests that have already called Reset come through here as well, so a
    // second Reset must do no harm.
    void TearDown() override {
        core.StopCommandWorker();
        core.Reset();
        stub.Stop();
    }

    std::string Url(const std::string& path) const { return stub.BaseUrl() + path; }

    // Notes each request with the number of answers handled so far, then picks the reply by path.
    // It holds the mutex throughout, so a test must not hold that mutex while waiting for a
    // request to be served.
    StubAnswer Answer(const StubRequest& request) {
        std::lock_guard lock(mutex);
        arrivals.push_back({request.path, answers_handled.load()});
        const std::string& path = request.path;
        if (path == "/ws/add_feed") {
            // The id is used up even when the service refuses, so a later subscription in the same
            // test would get the next number.
            const std::string id = std::to_string(next_id++);
            return {200, "text/xml",
                    ServiceDocument(service_refuses ? "<torvex><err>x</err></torvex>"
                                                    : "<torvex><RSS><id>" + id + "</id><Feed>" +
                                                          request.FormValue("feedurl") +
                                                          "</Feed></RSS></torvex>")};
        }
        if (path == "/ws/delete_feed") {
            return {200, "text/xml",
                    ServiceDocument("<torvex><RSS><id>" + request.FormValue("fid") +
                                    "</id></RSS></torvex>")};
        }
        if (path == "/flip.xml") {
            // The first request gets a page without RSS and later ones get a feed, which makes the
            // second fetch of the same address succeed.
            ++flips;
            return {200, "text/html",
                    ReadFixture(flips == 1 ? "feeds/not_rss.html" : "feeds/rss092.xml")};
        }
        if (path == "/huge.xml") {
            std::string huge = "<rss version=\"2.0\"><channel><title>Huge</title><description>";
            // The description is 9 * 1,048,576 = 9,437,184 characters long in otherwise complete
            // RSS, so the failure expected for this address comes from its size and not from its
            // form.
            huge.append(size_t{9} << 20, 'x');
            return {200, "text/xml", huge + "</description></channel></rss>"};
        }
        const auto fixture = fixtures.find(path);
        if (fixture == fixtures.end()) {
            return {404, "text/html", ""};
        }
        // Slow enough that fetches sent side by side would overlap.
        return {200, "text/xml", ReadFixture(fixture->second), 20};
    }

    static std::string ServiceDocument(const std::string& document) {
        return test::ServiceEnvelope(document);
    }

    // Runs for each command the worker takes. The answer is counted before it is passed on,
    // because handling it may send the next fetch, and that arrival reads the counter; counting
    // afterwards could record one too few. The lookup also has to come before the move, which
    // gives the command away. Only responses whose request is still registered count.
    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<FeedSessionTest*>(context);
        auto* response = dynamic_cast<WebResponseCommand*>(command.get());
        HttpRequestRegistry* requests = test::AppCoreProbe::Requests(self->core);
        if (response != nullptr && requests != nullptr && requests->Find(*response) != nullptr) {
            ++self->answers_handled;
        }
        self->core.DispatchCommand(std::move(command));
    }

    // Takes ownership of the event and keeps just its kind and id as text. An event of another
    // type fails the assertion and returns before being recorded, so a test waiting for it runs
    // into the time limit. Refreshed feeds carry an empty id and are kept as "added ".
    static void KeepEvent(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<FeedSessionTest*>(context);
        auto* feed = dynamic_cast<FeedEvent*>(event.get());
        ASSERT_NE(feed, nullptr);
        std::lock_guard lock(self->mutex);
        self->events.push_back((feed->GetType() == CEV_FEED_ADDED ? "added " : "deleted ") +
                               feed->id);
        self->changed.notify_all();
    }

    static void KeepResult(void* context, uint8_t ok, int32_t code, int32_t type) {
        auto* self = static_cast<FeedSessionTest*>(context);
        std::lock_guard lock(self->mutex);
        // to_string turns the uint8_t into a digit; appended directly it would be a raw character.
        self->results.push_back(std::to_string(ok) + " " + std::to_string(code) + " " +
                                std::to_string(type));
        self->changed.notify_all();
    }

    // Waits, bounded, until `count` events and reports have come in all.
    bool WaitForReports(std::size_t count) {
        // The count covers everything since the lists were last cleared, so a test that does not
        // clear them asks for 1, then 2, then 3. A failure report ends the wait just as an event
        // does, which is why callers check afterwards which one came.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return events.size() + results.size() >= count; });
    }

    // Copies id and address so that callers can compare them without holding a reader. It needs a
    // core that still has its store, since Feeds() is null after Reset.
    std::map<std::string, std::string> StoredUrls() {
        std::map<std::string, std::string> urls;
        const FeedsReader reader = core.ReadFeeds();
        for (const auto& [id, feed] : *reader.Feeds()) {
            urls[id] = feed->feed_url;
        }
        return urls;
    }

    // With strictly serial fetching, answers_before equals the position of the request: 0 for the
    // first, 1 for the second. A smaller number means that a fetch overtook an answer.
    struct Arrival {
        std::string path;
        int answers_before;
    };

    test::HttpStubServer stub;
    test::FakeCoreEnvironment env;
    // Declared after env, which it refers to, and so destroyed before it. The mutex and the lists
    // below are destroyed earlier still, so TearDown has to stop the callbacks that write to them.
    AppCore core{env};

    const std::map<std::string, std::string> fixtures = {{"/news.xml", "feeds/rss20.xml"},
                                                         {"/weekly.xml", "feeds/rss091.xml"},
                                                         {"/radio.xml", "feeds/rss092.xml"},
                                                         {"/page.html", "feeds/not_rss.html"}};
    // Atomic because Dispatch raises it without taking the mutex while Answer reads it.
    std::atomic<int> answers_handled{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Arrival> arrivals;
    std::vector<std::string> events;
    std::vector<std::string> results;
    // The first subscription of each test gets id "7" and the next "8"; the tests below rely on
    // these numbers.
    int next_id = 7;
    int flips = 0;
    bool service_refuses = false;
};

TEST_F(FeedSessionTest, SignInFeedsAreFetchedOneAtATimeAndTheTimerRefetchesThemAll) {
    core.QueueSignInFeeds({{"1", Url("/news.xml")},
                           {"2", Url("/weekly.xml")},
                           {"3", Url("/radio.xml")},
                           {"4", Url("/page.html")}});
    // Queued only: the screen or the timer starts the fetches.
    EXPECT_TRUE(stub.Requests().empty());

    core.FetchNextFeed();
    // A single FetchNextFeed is enough for all four, as each handled answer sends the next fetch.
    // The page without RSS also raises an event and is stored with parsed at 0, so it does not
    // hold up the queue.
    ASSERT_TRUE(WaitForReports(4));
    std::vector<Arrival> first_round;
    {
        std::lock_guard lock(mutex);
        first_round = arrivals;
        EXPECT_EQ(events, std::vector<std::string>(4, "added "));
    }
    ASSERT_EQ(first_round.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Each fetch went out only once the answer before it had been handled.
        EXPECT_EQ(first_round[i].answers_before, i) << first_round[i].path;
    }
    EXPECT_EQ(first_round[3].path, "/page.html");

    {
        const FeedsReader reader = core.ReadFeeds();
        const auto& feeds = *reader.Feeds();
        ASSERT_EQ(feeds.size(), 4u);
        EXPECT_EQ(feeds.at("1")->title, "Harbour News");
        EXPECT_EQ(feeds.at("2")->title, "Old Style Weekly");
        EXPECT_EQ(feeds.at("3")->items.size(), 2u);
        EXPECT_EQ(feeds.at("4")->parsed, 0);
        EXPECT_EQ(feeds.at("4")->feed_url, Url("/page.html"));
    }

    // The timer queues every feed again, in id order, and they are fetched one by one.
    core.StartRssTimer();
    // The refusal shows that StartRssTimer has already set this timer. Posting the command by hand
    // then gives the tick at once, without waiting for kRssPeriodMs.
    EXPECT_FALSE(test::AppCoreProbe::Timers(core)->AddTimer(kTimerRss, 0, kRssPeriodMs));
    core.Worker()->Post(std::make_unique<TimerCommand>(kTimerRss, 0));
    // Nothing was cleared after the first round, so 4 + 4 = 8 reports are awaited, and the second
    // round begins at arrival 4.
    ASSERT_TRUE(WaitForReports(8));
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 8u);
    const char* order[] = {"/news.xml", "/weekly.xml", "/radio.xml", "/page.html"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(arrivals[4 + i].path, order[i]);
        EXPECT_EQ(arrivals[4 + i].answers_before, 4 + i);
    }
}

TEST_F(FeedSessionTest, AnAddressThatGivesRssOnlyTheSecondTimeIsRegisteredAsEntered) {
    const std::string entered = Url("/flip.xml");
    // The first GET brings a page, the second GET of the same address brings RSS, and only then is
    // the address posted to the service. The failed first try is not reported, so one event is all
    // that comes.
    core.PreviewFeed(entered);
    ASSERT_TRUE(WaitForReports(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, std::vector<std::string>{"added 7"});
        EXPECT_EQ(results, std::vector<std::string>{});
    }
    EXPECT_EQ(StoredUrls(), (std::map<std::string, std::string>{{"7", entered}}));
    EXPECT_EQ(core.ReadFeeds().Feeds()->at("7")->title, "Radio Log");
    EXPECT_TRUE(core.HasFeedUrl(entered));

    // A reader holds the store through the end of the session: the store goes with the reader.
    {
        const FeedsReader reader = core.ReadFeeds();
        core.Reset();
        EXPECT_EQ(reader.Feeds()->at("7")->title, "Radio Log");
        EXPECT_FALSE(core.HasFeedUrl(entered));
    }
    EXPECT_EQ(core.ReadFeeds().Feeds(), nullptr);

    const std::vector<StubRequest> requests = stub.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, "/ws/add_feed");
    EXPECT_EQ(requests[2].FormFields(), (std::vector<std::pair<std::string, std::string>>{
                                            {"sid", "S&1"}, {"aid", "A1"}, {"feedurl", entered}}));
}

TEST_F(FeedSessionTest, FailedSubscriptionsAreReportedAsTheScreensResult) {
    // Code 998 stands for an address that gave no feed in either fetch. In the last case the fetch
    // succeeds and the service answers with an err element, which is reported with code 0.
    struct Case {
        std::string url;
        bool refuse;
        std::string result;
    };
    const Case cases[] = {
        // The form's initial text: no host, so "/" is fetched, which gives nothing.
        {"http://", false, "0 998 58"},
        {Url("/page.html"), false, "0 998 58"},
        {Url("/missing.xml"), false, "0 998 58"},
        {Url("/huge.xml"), false, "0 998 58"},
        {"file:///etc/passwd", false, "0 998 58"},
        {Url("/news.xml"), true, "0 0 58"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        {
            std::lock_guard lock(mutex);
            // Set under the mutex because Answer reads the flag. Clearing both lists lets
            // WaitForReports(1) count this case alone, and the block ends before PreviewFeed so
            // that the callbacks can take the mutex.
            service_refuses = c.refuse;
            results.clear();
            events.clear();
        }
        core.PreviewFeed(c.url);
        ASSERT_TRUE(WaitForReports(1));
        std::lock_guard lock(mutex);
        EXPECT_EQ(results, std::vector<std::string>{c.result});
        EXPECT_TRUE(events.empty());
    }
    EXPECT_TRUE(StoredUrls().empty());
}

TEST_F(FeedSessionTest, DeletingUnsubscribesAndForgetsTheFeed) {
    core.PreviewFeed(Url("/news.xml"));
    // Waiting here before the second preview settles which feed gets id 7.
    ASSERT_TRUE(WaitForReports(1));
    core.PreviewFeed(Url("/weekly.xml"));
    ASSERT_TRUE(WaitForReports(2));
    ASSERT_EQ(StoredUrls().size(), 2u);

    core.DeleteFeed("7");
    ASSERT_TRUE(WaitForReports(3));
    {
        std::lock_guard lock(mutex);
        // The id in the event is the one the service's answer repeats from the fid field.
        EXPECT_EQ(events.back(), "deleted 7");
    }
    EXPECT_EQ(StoredUrls(), (std::map<std::string, std::string>{{"8", Url("/weekly.xml")}}));
    const StubRequest last = stub.Requests().back();
    EXPECT_EQ(last.path, "/ws/delete_feed");
    EXPECT_EQ(last.FormFields(),
              (std::vector<std::pair<std::string, std::string>>{{"sid", "S&1"}, {"fid", "7"}}));
}

TEST_F(FeedSessionTest, WithoutAStoreNothingIsFetchedAndSubscribingFails) {
    core.Reset();
    core.QueueSignInFeeds({{"1", Url("/news.xml")}});
    core.FetchNextFeed();
    core.StartRssTimer();
    EXPECT_FALSE(core.HasFeedUrl(Url("/news.xml")));
    EXPECT_EQ(core.ReadFeeds().Feeds(), nullptr);
    core.ParseNewFeed(ReadFixture("feeds/rss20.xml"), Url("/news.xml"));
    EXPECT_FALSE(core.ParseAddFeedResponse("<torvex><RSS><id>1</id></RSS></torvex>", ""));
    EXPECT_TRUE(stub.Requests().empty());
    std::lock_guard lock(mutex);
    // Queueing, fetching and starting the timer stay silent without a store. The one report comes
    // from ParseNewFeed, while ParseAddFeedResponse fails through its return value alone.
    EXPECT_EQ(results, std::vector<std::string>{"0 999 58"});
}

TEST(FeedSubscriptionTest, DerivedAddressesBodiesAndServiceAnswers) {
    EXPECT_EQ(DerivedFeedUrl("http://a.test/feeds/x.xml"), "http://a.test/feeds/x.xml");
    EXPECT_EQ(DerivedFeedUrl("http://a.test/"), "http://a.test/");
    EXPECT_EQ(DerivedFeedUrl("http://a.test"), "/");
    EXPECT_EQ(DerivedFeedUrl("http://"), "/");
    EXPECT_EQ(DerivedFeedUrl("a.test/x.xml"), "/");

    // The & and = inside the address are encoded as %26 and %3d, so they cannot be taken for form
    // separators. Dots are encoded too, and the hex digits are lower case.
    EXPECT_EQ(AddFeedBody("s", "a", "http://x.test/a?b=1&c=2"),
              "sid=s&aid=a&feedurl=http%3a%2f%2fx%2etest%2fa%3fb%3d1%26c%3d2");
    EXPECT_EQ(DeleteFeedBody("s", "12"), "sid=s&fid=12");

    struct Case {
        std::string answer;
        bool ok;
        std::vector<PendingFeed> feeds;
    };
    // Each RSS element gives one entry, with an empty string for a missing id or Feed, so the
    // second case yields two halves that are not joined. An err element ends the reading: id 3
    // before it is kept and id 4 after it is not. An unclosed or empty answer fails with no feeds,
    // whereas a complete document without RSS elements is a success.
    const Case cases[] = {
        {"<torvex><RSS><id>3</id><Feed>http://x/</Feed></RSS></torvex>",
         true,
         {{"3", "http://x/"}}},
        {"<torvex><RSS><id>3</id></RSS><other/><RSS><Feed>u</Feed></RSS></torvex>",
         true,
         {{"3", ""}, {"", "u"}}},
        {"<torvex><RSS><id>3</id></RSS><err>x</err><RSS><id>4</id></RSS></torvex>",
         false,
         {{"3", ""}}},
        {"<torvex/>", true, {}},
        {"<torvex><RSS><id>3</id>", false, {}},
        {"", false, {}},
        {"<torvex>" + std::string(100000, ' ') + "</torvex>", true, {}},
    };
    for (const Case& c : cases) {
        const FeedServiceAnswer read = ReadFeedServiceAnswer(c.answer);
        EXPECT_EQ(read.ok, c.ok) << c.answer;
        EXPECT_EQ(read.feeds, c.feeds) << c.answer;
    }
}

}  // namespace
}  // namespace torvex
