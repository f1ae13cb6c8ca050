/*
 * Runs an RSS reader screen without a display and checks the page it builds, the message boxes it
 * raises and the requests it makes. Tests put feeds into a fake core, act on the screen through a
 * link, a form or a notification, and read back the page text, the recorded boxes and the core's
 * lists. A parsed page is a snapshot, so it has to be parsed again once the screen has redrawn.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/core_event.h"
#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "platform/page_model.h"
#include "services/feed_event.h"
#include "services/rss_parser.h"
#include "services/ui/rss_screen.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

// The core as the screen sees it: a feed map and the requests asked for.
class FakeFeedCore : public FeedScreenCore {
public:
    void LockFeeds() override { ++locks; }
    void UnlockFeeds() override { --locks; }
    const std::map<std::string, std::unique_ptr<Feed>>* GetFeedMap() override { return &feeds; }
    // Compares byte for byte, so addresses that differ only in case count as different; the
    // subscribing test relies on this.
    bool HasFeedUrl(std::string_view url) override {
        for (const auto& [id, feed] : feeds) {
            if (feed->feed_url == url) {
                return true;
            }
        }
        return false;
    }
    void FetchNextFeed() override { ++fetches; }
    void PreviewFeed(const std::string& url) override { previews.push_back(url); }
    void DeleteFeed(const std::string& id) override { deletions.push_back(id); }

    // Replaces a feed already stored under the id, and the returned reference dies with that
    // entry. It sets parsed to 1 without adding items, so a test that needs articles runs
    // ParseRssFeed on the result.
    Feed& Add(const std::string& id, const std::string& title, const std::string& url) {
        auto& feed = feeds[id];
        feed = std::make_unique<Feed>();
        feed->title = title;
        feed->feed_url = url;
        feed->parsed = 1;
        return *feed;
    }

    std::map<std::string, std::unique_ptr<Feed>> feeds;
    // Goes up on lock and down on unlock: zero after a call means the two were balanced, not that
    // no lock was taken.
    int locks = 0;
    int fetches = 0;
    std::vector<std::string> previews;
    std::vector<std::string> deletions;
};

// The screen with its message boxes and processing dialog recorded instead of shown.
class RecordedRssScreen : public RssScreen {
public:
    using RssScreen::RssScreen;

    void ShowError(int32_t id) override { boxes.push_back("error " + std::to_string(id)); }
    void ShowWarning(int32_t id) override { boxes.push_back("warning " + std::to_string(id)); }
    int AskYesNo(const std::string& text) override {
        boxes.push_back("ask " + text);
        return answer;
    }
    void ShowProcessing() override { boxes.push_back("processing"); }
    void HideProcessing() override { boxes.push_back("hide processing"); }

    std::vector<std::string> boxes;
    int answer = platform::kAnswerYes;
};

class RssScreenTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        screen = std::make_unique<RecordedRssScreen>(core, Templates());
    }

    // Renders first, so feeds added since the last drawing appear. To see what the screen drew by
    // itself, parse PageText directly instead.
    platform::PageModel Page() {
        screen->Render();
        EXPECT_EQ(core.locks, 0);
        return platform::PageModel::Parse(screen->PageText());
    }

    static std::vector<std::string> LinksStartingWith(const platform::PageModel& page,
                                                      const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& link : page.links()) {
            if (link.starts_with(prefix)) {
                found.push_back(link);
            }
        }
        return found;
    }

    // Without an event the payload is empty; with one, ownership moves into the payload, which
    // lives until OnEvent has returned.
    void Notify(const std::string& name, uint32_t b, std::unique_ptr<CoreEvent> event = {}) {
        platform::Payload payload =
            event ? platform::Payload(std::move(event)) : platform::Payload();
        screen->OnEvent(name, 0, b, payload);
    }

    // Declared before the screen so that it is destroyed after it, since the screen is built on
    // this core.
    FakeFeedCore core;
    std::unique_ptr<RecordedRssScreen> screen;
};

TEST_F(RssScreenTest, OpeningStartsTheFetchesAndAnEmptyStoreShowsOnlyTheForm) {
    // Nothing has been rendered yet, so this one fetch comes from building the screen in SetUp.
    EXPECT_EQ(core.fetches, 1);
    EXPECT_EQ(screen->Subscriptions(),
              (std::vector<std::string>{"ADDRSSDONE", "DELRSSDONE", "ADDRSS"}));
    EXPECT_EQ(screen->Width(), 700u);
    EXPECT_EQ(screen->Height(), 500u);

    const platform::PageModel page = Page();
    EXPECT_TRUE(LinksStartingWith(page, "V:").empty());
    EXPECT_EQ(screen->PageText().find(":CHANNEL:"), std::string::npos);
    EXPECT_EQ(screen->PageText().find("class=\"item\""), std::string::npos);
    const platform::PageForm* form = page.FindForm("addrss");
    ASSERT_NE(form, nullptr);
    EXPECT_NE(page.FindField("addrss", "T1"), 0u);
    EXPECT_EQ(page.Field(page.FindField("addrss", "T1"))->value, "http://");
}

TEST_F(RssScreenTest, FeedsAreListedInIdOrderAndTheFirstIsShown) {
    Feed& news = core.Add("2", "Harbour News", "http://a.test/news.xml");
    ASSERT_TRUE(ParseRssFeed(test::ReadFixture("feeds/rss20.xml"), news));
    core.Add("10", "Weekly", "http://a.test/weekly.xml");

    platform::PageModel page = Page();
    // The ids are ordered as strings: "10" comes before "2" because '1' sorts before '2'. That
    // also makes 10 the feed shown first.
    EXPECT_EQ(LinksStartingWith(page, "V:"), (std::vector<std::string>{"V:10", "V:2"}));
    EXPECT_EQ(LinksStartingWith(page, "D:"), (std::vector<std::string>{"D:10", "D:2"}));
    EXPECT_EQ(screen->SelectedFeed(), "10");
    EXPECT_EQ(LinksStartingWith(page, "http"), std::vector<std::string>{});

    EXPECT_TRUE(screen->OnLink("V:2"));
    // Parsed without rendering again, which shows that following the link redrew the page by
    // itself.
    page = platform::PageModel::Parse(screen->PageText());
    EXPECT_EQ(screen->SelectedFeed(), "2");
    EXPECT_NE(screen->PageText().find("\"Harbour News\""), std::string::npos);
    EXPECT_EQ(LinksStartingWith(page, "http"),
              (std::vector<std::string>{"http://news.example.test/ferry",
                                        "http://news.example.test/lighthouse",
                                        "https://news.example.test/storm"}));
    // A description's markup shows as its text.
    EXPECT_NE(screen->PageText().find("New winter times &amp; fares."), std::string::npos);
    EXPECT_NE(screen->PageText().find("Winds of 80 km/h expected."), std::string::npos);

    // Web links go to the browser; the anchor link scrolls; other links open nothing.
    EXPECT_FALSE(screen->OnLink("https://news.example.test/storm"));
    EXPECT_TRUE(screen->OnLink("#newchannel"));
}

TEST_F(RssScreenTest, AHostileFeedShowsAsTextAndOpensNothing) {
    Feed& trap = core.Add("1", "", "http://a.test/trap.xml");
    ASSERT_TRUE(ParseRssFeed(test::ReadFixture("feeds/hostile.xml"), trap));
    const platform::PageModel page = Page();
    const std::string& text = screen->PageText();

    EXPECT_EQ(text.find("<script"), std::string::npos);
    EXPECT_EQ(text.find("onerror"), std::string::npos);
    EXPECT_NE(text.find("Click here..."), std::string::npos);
    EXPECT_EQ(text.find("<img src=\"x\""), std::string::npos);
    EXPECT_EQ(text.find("javascript:"), std::string::npos);
    EXPECT_NE(text.find("&lt;script&gt;alert('x')&lt;/script&gt; :DESCR:"), std::string::npos)
        << "the title as text, its placeholder-like words untouched";
    EXPECT_NE(text.find("Trap &lt;b&gt;feed&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(text.find("today :DATE:"), std::string::npos);
    EXPECT_NE(text.find("&quot;&gt;&lt;script&gt;"), std::string::npos);

    // Neither the file nor the command word of the feed became a link of the page.
    EXPECT_EQ(LinksStartingWith(page, "file:"), std::vector<std::string>{});
    // D:1 is the screen's own delete link for feed 1; a second entry would mean that feed text had
    // become a command.
    EXPECT_EQ(LinksStartingWith(page, "D:"), std::vector<std::string>{"D:1"});
    // True means the screen has dealt with the link, so it is not passed on as a web link would
    // be.
    EXPECT_TRUE(screen->OnLink("file:///etc/passwd"));
    EXPECT_TRUE(screen->OnLink("javascript:alert(2)"));
    EXPECT_TRUE(screen->OnLink("mailto:x@example.test"));
}

TEST_F(RssScreenTest, SubscribingChecksTheAddressFirst) {
    // Ids 1000 to 1098 make 99 feeds, one below the count at which the warning after the loop
    // appears.
    for (int i = 0; i < 99; ++i) {
        core.Add(std::to_string(1000 + i), "Feed", "http://a.test/" + std::to_string(i));
    }
    struct Case {
        FormValues fields;
        std::vector<std::string> boxes;
        std::vector<std::string> previews;
    };
    const Case cases[] = {
        {{{"Other", "x"}}, {}, {}},
        {{{"T1", ""}}, {"error 10117"}, {}},
        {{{"T1", "http://a.test/5"}}, {"error 10119"}, {}},
        {{{"T1", "HTTP://A.TEST/5"}}, {"processing"}, {"HTTP://A.TEST/5"}},
        {{{"T1", "http://"}}, {"processing"}, {"http://"}},
    };
    for (const Case& c : cases) {
        screen->boxes.clear();
        core.previews.clear();
        screen->OnSubmit(c.fields);
        EXPECT_EQ(screen->boxes, c.boxes);
        EXPECT_EQ(core.previews, c.previews);
    }
    EXPECT_EQ(core.locks, 0);

    // This is the hundredth feed, as previews do not add to the map and the count stayed at 99
    // during the loop. The address submitted next is new, so the warning comes from the count and
    // not from a duplicate.
    core.Add("9999", "Feed", "http://a.test/last");
    screen->boxes.clear();
    core.previews.clear();
    screen->OnSubmit({{"T1", "http://b.test/new.xml"}});
    EXPECT_EQ(screen->boxes, std::vector<std::string>{"warning 10118"});
    EXPECT_TRUE(core.previews.empty());
}

TEST_F(RssScreenTest, NotificationsSelectRedrawAndReport) {
    core.Add("1", "One", "u1");
    core.Add("2", "Two", "u2");
    Page();
    ASSERT_EQ(screen->SelectedFeed(), "1");

    Notify("ADDRSS", 0);
    EXPECT_EQ(screen->boxes, (std::vector<std::string>{"hide processing", "error 10116"}));

    // A new subscription is shown; a refreshed feed leaves the reader where it is.
    Notify("ADDRSSDONE", 1, std::make_unique<FeedEvent>(CEV_FEED_ADDED, "2"));
    EXPECT_EQ(screen->SelectedFeed(), "2");
    Notify("ADDRSSDONE", 1, std::make_unique<FeedEvent>(CEV_FEED_ADDED, ""));
    EXPECT_EQ(screen->SelectedFeed(), "2");

    // Deleting another feed keeps the selection; deleting the selected one clears it, and the
    // page shows the first feed again.
    Notify("DELRSSDONE", 0, std::make_unique<FeedEvent>(CEV_FEED_DELETED, "1"));
    EXPECT_EQ(screen->SelectedFeed(), "2");
    // The feed leaves the map before the notice, so the redraw can no longer find 2 and falls back
    // to 1, which the earlier notice had left in the map.
    core.feeds.erase("2");
    Notify("DELRSSDONE", 0, std::make_unique<FeedEvent>(CEV_FEED_DELETED, "2"));
    EXPECT_EQ(screen->SelectedFeed(), "1");
}

TEST_F(RssScreenTest, DeletingAsksFirstAndOnlyForFeedsWithATitle) {
    core.Add("1", "Harbour News", "u1");
    core.Add("2", "", "u2");

    screen->answer = platform::kAnswerNo;
    EXPECT_TRUE(screen->OnLink("D:1"));
    EXPECT_EQ(screen->boxes,
              std::vector<std::string>{"ask Do you wish to delete \"Harbour News\"?"});
    EXPECT_TRUE(core.deletions.empty());

    screen->answer = platform::kAnswerYes;
    // The fake only records deletions, so feed 1 would still be there to ask about again.
    EXPECT_TRUE(screen->OnLink("D:1"));
    EXPECT_EQ(core.deletions, std::vector<std::string>{"1"});

    screen->boxes.clear();
    // A feed without a title and an unknown id both count as handled links, but lead to no
    // question and no deletion.
    EXPECT_TRUE(screen->OnLink("D:2"));
    EXPECT_TRUE(screen->OnLink("D:404"));
    EXPECT_TRUE(screen->boxes.empty());
    EXPECT_EQ(core.deletions.size(), 1u);
    // Covers the refused, confirmed, untitled and unknown cases together, as a lock left held in
    // one would remain in the count.
    EXPECT_EQ(core.locks, 0);
}

}  // namespace
}  // namespace torvex
