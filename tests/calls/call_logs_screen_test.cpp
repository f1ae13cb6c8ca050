// The call-log screen without a display: the counts, shares and bars, the rows and their
// links, and calling back or deleting from them.

#include "calls/ui/call_logs_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "platform/page_model.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class FakeCallLogsCore : public CallLogsCore {
public:
    CallLogCounts Counts() override { return counts; }
    std::vector<CallLogEntry> CopyCallLogs() override { return entries; }
    bool CallLogsLoaded() override { return loaded; }
    void RequestCallLogs() override { posted.push_back("fetch"); }
    void RequestDeleteCallLog(const std::string& id) override { posted.push_back("delete " + id); }
    void RequestDeleteCallLogs() override { posted.push_back("delete all"); }
    std::optional<std::string> FindCallTarget(const std::string& party) override {
        const auto found = callable.find(party);
        return found == callable.end() ? std::nullopt : std::optional(found->second);
    }
    void CallContact(const std::string& cid) override { posted.push_back("call " + cid); }
    void CallNumber(const std::string& number) override { posted.push_back("dial " + number); }

    CallLogCounts counts;
    std::vector<CallLogEntry> entries;
    bool loaded = true;
    std::map<std::string, std::string> callable;
    std::vector<std::string> posted;
};

class RecordedCallLogsScreen : public CallLogsScreen {
public:
    using CallLogsScreen::CallLogsScreen;

    void ShowWarning(int32_t id) override { boxes.push_back("warning " + std::to_string(id)); }
    int AskYesNo(int32_t id) override {
        boxes.push_back("ask " + GetString(id));
        return answer;
    }

    std::vector<std::string> boxes;
    int answer = platform::kAnswerYes;
};

class CallLogsScreenTest : public test::ShippedTemplatesTest {
protected:
    CallLogsScreenTest() { LoadStrings(); }

    const std::string& Render() {
        screen.Render();
        return screen.PageText();
    }

    FakeCallLogsCore core;
    RecordedCallLogsScreen screen{core, Templates()};
};

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(CallLogsScreenTest, TheCountsGiveEachKindItsShareAndABarOfWholeFivePerCents) {
    struct Case {
        CallLogCounts counts;
        std::vector<std::string> shares;
        size_t blue, green, orange;
    };
    const Case cases[] = {
        {{0, 0, 0}, {"0.00&#37;", "0.00&#37;", "0.00&#37;"}, 0, 0, 0},
        {{1, 1, 2}, {"25.00&#37;", "25.00&#37;", "50.00&#37;"}, 5, 5, 10},
        {{1, 2, 0}, {"33.33&#37;", "66.67&#37;", "0.00&#37;"}, 6, 13, 0},
        // 99.9 per cent lights 19 cells, not 20.
        {{999, 0, 1}, {"99.90&#37;", "0.00&#37;", "0.10&#37;"}, 19, 0, 0},
    };
    for (const Case& c : cases) {
        core.counts = c.counts;
        const std::string& page = Render();
        const int32_t total = c.counts.outgoing + c.counts.incoming + c.counts.missed;
        for (const std::string& count : {std::to_string(c.counts.outgoing),
                                         std::to_string(c.counts.missed), std::to_string(total)}) {
            EXPECT_THAT(page, HasSubstr("<div class=\"count\">" + count + "</div>")) << total;
        }
        size_t last = 0;
        for (const std::string& share : c.shares) {
            last = page.find(share, last);
            EXPECT_NE(last, std::string::npos) << share << " of " << total;
        }
        EXPECT_EQ(Occurrences(page, "/square_blue.bmp"), c.blue) << total;
        EXPECT_EQ(Occurrences(page, "/square_green.bmp"), c.green) << total;
        EXPECT_EQ(Occurrences(page, "/square_orange.bmp"), c.orange) << total;
        EXPECT_EQ(Occurrences(page, "/square_white.bmp"), 60 - c.blue - c.green - c.orange);
        EXPECT_THAT(page, Not(HasSubstr(":IMAGES:")));
    }
}

TEST(CallDurationTextTest, HoursMinutesAndSecondsOfTwoDigitsEach) {
    LoadStrings();
    const std::pair<int32_t, std::string> cases[] = {
        {3725, "01h 02m 05s"}, {59, "00h 00m 59s"}, {36000, "10h 00m 00s"}, {0, "00h 00m 00s"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(CallDurationText(seconds), text) << seconds;
    }
}

TEST_F(CallLogsScreenTest, EachEntryIsARowInListOrderWithWhatTheServiceSentEscaped) {
    core.entries = {
        {"12/15/2026 10:00:00", kCallMissed, 0, "bob", "7"},
        {"12/15/2026 09:00:00", kCallOutgoing, 3725, "5551234", "6"},
        {"<b>then</b>", kCallIncoming, 59, "<img src=x onerror=y>\"", "5\" onclick=\"x"},
        {"12/14/2026 08:00:00", 3, 1, "carol", "4"},
    };
    const std::string& page = Render();
    const platform::PageModel model = platform::PageModel::Parse(page);
    EXPECT_THAT(model.links(),
                ElementsAre("C:bob", "C:bob", "D:7", "C:5551234", "C:5551234", "D:6",
                            "C:<img src=x onerror=y>\"", "C:<img src=x onerror=y>\"",
                            "D:5\" onclick=\"x", "C:carol", "C:carol", "D:4", "DELALL"));
    EXPECT_THAT(page, HasSubstr("/missed.BMP\" width=\"16\" height=\"16\">Missed<"));
    EXPECT_THAT(page, HasSubstr("/outgoing.BMP\" width=\"16\" height=\"16\">Outgoing<"));
    EXPECT_THAT(page, HasSubstr("/incoming.BMP\" width=\"16\" height=\"16\">Incoming<"));
    // A kind the program does not know names no picture and no kind.
    EXPECT_THAT(page, HasSubstr("/.BMP\" width=\"16\" height=\"16\"></td>"));
    EXPECT_THAT(page, HasSubstr("01h 02m 05s"));
    EXPECT_THAT(page, HasSubstr("&lt;b&gt;then&lt;/b&gt;"));
    EXPECT_THAT(page, Not(HasSubstr("<img src=x")));
    EXPECT_THAT(page, Not(HasSubstr("<b>then")));
}

TEST_F(CallLogsScreenTest, TheLogIsFetchedOnceWhenNoneIsLoadedAndEachChangeRebuildsThePage) {
    EXPECT_THAT(core.posted, IsEmpty());
    EXPECT_EQ(screen.Subscriptions(), std::vector<std::string>{"NOTIFYCALLLOG"});
    EXPECT_EQ(screen.Width(), 770u);
    EXPECT_EQ(screen.Height(), 500u);

    FakeCallLogsCore fresh;
    fresh.loaded = false;
    RecordedCallLogsScreen fetching(fresh, Templates());
    EXPECT_THAT(fresh.posted, ElementsAre("fetch"));

    core.entries = {{"t", kCallIncoming, 1, "bob", "9"}};
    platform::Payload payload;
    screen.OnEvent("NOTIFYCALLLOG", 0, 0, payload);
    EXPECT_THAT(screen.PageText(), HasSubstr("D:9"));
    core.entries.clear();
    screen.OnEvent("notifycalllog", 0, 0, payload);
    EXPECT_THAT(screen.PageText(), HasSubstr("D:9"));
}

TEST_F(CallLogsScreenTest, ARowCallsItsPartyBackOrDeletesItsEntry) {
    core.callable = {{"bob", "cid-bob"}};
    struct Case {
        std::string href;
        bool handled;
        std::vector<std::string> posted;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"C:bob", true, {"call cid-bob"}, {}},
        {"C:5551234", true, {"dial 5551234"}, {}},
        {"C:", true, {}, {}},
        {"C:nobody", true, {}, {"warning 10065"}},
        {"C:555-1234", true, {}, {"warning 10065"}},
        {"D:17", true, {"delete 17"}, {}},
        {"D:", true, {}, {}},
        {"DELALL", true, {"delete all"}, {"ask Delete Entire Call Logs?"}},
        {"http://example.com/", false, {}, {}},
    };
    for (const Case& c : cases) {
        core.posted.clear();
        screen.boxes.clear();
        EXPECT_EQ(screen.OnLink(c.href), c.handled) << c.href;
        EXPECT_EQ(core.posted, c.posted) << c.href;
        EXPECT_EQ(screen.boxes, c.boxes) << c.href;
    }
    core.posted.clear();
    screen.answer = platform::kAnswerNo;
    EXPECT_TRUE(screen.OnLink("DELALL"));
    EXPECT_THAT(core.posted, IsEmpty());
}

}  // namespace
}  // namespace torvex
