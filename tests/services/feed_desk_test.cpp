#include "services/feed_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/command_codes.h"
#include "services/feed_event.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

constexpr char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title></channel></rss>";

// Keeps what the desk asked of its core as one journal.
class JournalHost : public FeedDesk::Host {
public:
    std::string ConfigurationText(std::string_view name) const override {
        return "<" + std::string(name) + ">";
    }
    ServiceSession SessionIds() const override { return {"S1", "A1"}; }
    bool Post(std::unique_ptr<CoreCommand> command) override {
        std::string line = "post " + std::to_string(command->GetType());
        if (const auto* fetch = dynamic_cast<const FeedFetchCommand*>(command.get())) {
            line += " " + fetch->url;
        } else if (const auto* add = dynamic_cast<const AddFeedCommand*>(command.get())) {
            line += " " + add->sid + " " + add->aid + " " + add->url;
        }
        journal.push_back(line);
        return true;
    }
    bool StartRequest(WebRequestSpec spec) override {
        journal.push_back("start " + std::to_string(spec.type) + " " + spec.url);
        return false;
    }
    void ReportResult(bool ok, int32_t code, int32_t request_type) const override {
        journal.push_back("report " + std::to_string(ok) + " " + std::to_string(code) + " " +
                          std::to_string(request_type));
    }
    void Deliver(std::unique_ptr<CoreEvent> event) override {
        const auto& feed = dynamic_cast<const FeedEvent&>(*event);
        journal.push_back("event " + std::to_string(feed.GetType()) + " " + feed.id);
    }

    mutable std::vector<std::string> journal;
};

TEST(FeedDeskTest, AnEnteredAddressIsSubscribedWhenItGivesAFeedAndRefusedWhenNeitherFetchDoes) {
    JournalHost host;
    FeedDesk desk(host);
    // Without a store the screen hears at once that nothing can start.
    desk.ParseNewFeed(kRss, "http://news.example/rss");
    desk.Start(std::make_unique<FeedStore>(nullptr, nullptr));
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

    EXPECT_THAT(host.journal,
                ElementsAre("report 0 999 58", "post 60 S1 A1 http://news.example/rss",
                            "post 59 http://news.example/page", "report 0 998 58",
                            "start 58 http://news.example/rss", "report 0 999 58", "event 26 f1"));
}

TEST(FeedDeskTest, TheSignInAnswersFeedsAreQueuedOnlyWhenTheAnswerWasRead) {
    JournalHost host;
    FeedDesk desk(host);
    auto made = std::make_unique<FeedStore>(nullptr, nullptr);
    FeedStore* store = made.get();
    desk.Start(std::move(made));
    desk.KeepSignInFeed("f1", "http://a.example/rss");
    desk.HandOverSignInFeeds(false);
    desk.HandOverSignInFeeds(true);
    EXPECT_EQ(store->PendingCount(), 0u);

    desk.KeepSignInFeed("f1", "http://a.example/rss");
    desk.KeepSignInFeed("f1", "http://b.example/rss");
    desk.KeepSignInFeed("f2", "http://c.example/rss");
    desk.HandOverSignInFeeds(true);
    EXPECT_EQ(store->PendingCount(), 2u);
    EXPECT_TRUE(host.journal.empty());
}

}  // namespace
}  // namespace torvex
