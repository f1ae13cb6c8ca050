/*
 * Drives a FeedDesk with a recording host in place of a running core, so that what the desk asks
 * for can be checked as exact text. Each test moves the host into the desk and keeps a reference
 * for reading its journal. Subscribing and fetching are also tried before Start, when the desk has
 * no store yet.
 */
#include "services/feed_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_codes.h"
#include "services/feed_event.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

constexpr char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title></channel></rss>";

// Keeps what the desk asked of its core as one journal.
class JournalHost : public FeedDesk::Host, public test::RecordingHost {
public:
    JournalHost() { starts = false; }

    std::string ConfigurationText(std::string_view name) const override {
        return "<" + std::string(name) + ">";
    }

private:
    // Adds the address to the base text, so that a test sees where a command goes; commands of
    // neither type keep the base text.
    std::string DescribeCommand(const CoreCommand& command) const override {
        std::string line = RecordingHost::DescribeCommand(command);
        if (const auto* fetch = dynamic_cast<const FeedFetchCommand*>(&command)) {
            line += " " + fetch->url;
        } else if (const auto* add = dynamic_cast<const AddFeedCommand*>(&command)) {
            line += " " + add->sid + " " + add->aid + " " + add->url;
        }
        return line;
    }
    std::string DescribeEvent(const CoreEvent& event) const override {
        // The cast to a reference throws on an event of another type, so it cannot pass unnoticed.
        // An empty id leaves a trailing space, hence "event 26 " in the last test.
        const auto& feed = dynamic_cast<const FeedEvent&>(event);
        return RecordingHost::DescribeEvent(event) + " " + feed.id;
    }
};

TEST(FeedDeskTest, AnEnteredAddressIsSubscribedWhenItGivesAFeedAndRefusedWhenNeitherFetchDoes) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    FeedDesk desk(std::move(made_host));
    // Without a store the screen hears at once that nothing can start.
    desk.ParseNewFeed(kRss, "http://news.example/rss");
    desk.Start(std::make_unique<FeedStore>());
    desk.ParseNewFeed(kRss, "http://news.example/rss");
    desk.ParseNewFeed("<html/>", "http://news.example/page");
    desk.ParseFetchedFeed("<html/>", "http://news.example/page");
    FeedFetchCommand preview(CMD_PREVIEW_FEED, "http://news.example/rss");
    desk.SendFetchNewFeedRequest(preview);
    EXPECT_TRUE(
        desk.ParseAddFeedResponse("<r><RSS><id>f1</id><Feed>http://news.example/rss</Feed>"
                                  "</RSS></r>",
                                  kRss));
    EXPECT_TRUE(desk.HasFeedUrl("http://news.example/rss"));

    // In call order: no store gives 999; RSS text posts 60 to subscribe; a page without RSS posts
    // 59 for another fetch; failing there too gives 998; the preview is not started, so 999
    // follows its start line; the service's answer raises the event.
    EXPECT_THAT(host.journal,
                ElementsAre("report 0 999 58", "post 60 S1 A1 http://news.example/rss",
                            "post 59 http://news.example/page", "report 0 998 58",
                            "start 58 http://news.example/rss [http://news.example/rss]",
                            "report 0 999 58", "event 26 f1"));
}

TEST(FeedDeskTest, TheSignInAnswersFeedsAreQueuedOnlyWhenTheAnswerWasRead) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    FeedDesk desk(std::move(made_host));
    auto made = std::make_unique<FeedStore>();
    // The pointer is taken before the move, as the desk owns the store afterwards.
    FeedStore* store = made.get();
    desk.Start(std::move(made));
    desk.KeepSignInFeed("f1", "http://a.example/rss");
    // False drops the kept feed: the call with true right after it finds nothing to queue.
    desk.HandOverSignInFeeds(false);
    desk.HandOverSignInFeeds(true);
    EXPECT_EQ(store->PendingCount(), 0u);

    desk.KeepSignInFeed("f1", "http://a.example/rss");
    // The same id counts once, so three kept feeds become two pending ones.
    desk.KeepSignInFeed("f1", "http://b.example/rss");
    desk.KeepSignInFeed("f2", "http://c.example/rss");
    desk.HandOverSignInFeeds(true);
    EXPECT_EQ(store->PendingCount(), 2u);
    EXPECT_TRUE(host.journal.empty());
}

// The store only queues; the desk fetches through its host, one feed at a time: each answer
// fetches the next. Nothing queued, nothing stored or no store at all fetches nothing.
TEST(FeedDeskTest, QueuedFeedsAreFetchedThroughTheHostOneAnswerAfterAnother) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    host.starts = true;
    FeedDesk desk(std::move(made_host));
    desk.FetchNext();
    desk.RefreshAll();
    desk.Start(std::make_unique<FeedStore>());
    desk.FetchNext();
    desk.RefreshAll();
    desk.QueueSignInFeeds({{"1", "http://a.example/a.xml"}, {"2", "http://a.example/b.xml"}});
    EXPECT_TRUE(host.journal.empty());

    // The answer for feed 1 starts feed 2 before raising its own event, so both starts precede
    // both events. The answer for feed 2 finds the queue empty. The refresh then queues both feeds
    // but starts only feed 1.
    desk.FetchNext();
    desk.OnFeedRefreshed("1", "http://a.example/a.xml", kRss);
    desk.OnFeedRefreshed("2", "http://a.example/b.xml", kRss);
    // A refresh queues every stored feed again, in id order.
    desk.RefreshAll();
    EXPECT_THAT(host.journal, ElementsAre("start 91 http://a.example/a.xml [1]",
                                          "start 91 http://a.example/b.xml [2]", "event 26 ",
                                          "event 26 ", "start 91 http://a.example/a.xml [1]"));
}

}  // namespace
}  // namespace torvex
