// The offline-messages screen without a display: its list, the ":MSG:" conversion of what the
// senders wrote, and deleting one or all messages.

#include "im/ui/offline_msg_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// Serves the list the test has set and only records delete requests: messages stays as it is until
// the test changes it, just as a list would before a deletion is confirmed.
class FakeOfflineCore : public OfflineMessagesCore {
public:
    std::vector<OfflineMessage> CopyOfflineMessages() override { return messages; }
    void PostDeleteOfflineMessage(const std::string& mid) override { posted.push_back("D " + mid); }
    void PostDeleteAllOfflineMessages() override { posted.push_back("ALL"); }

    std::vector<OfflineMessage> messages;
    std::vector<std::string> posted;
};

// Notes each box in the order it would appear instead of showing it. Both forms of AskYesNo return
// answer.
class RecordedOfflineScreen : public OfflineMsgScreen {
public:
    using OfflineMsgScreen::OfflineMsgScreen;

    void ShowError(int32_t id) override { boxes.push_back("error " + std::to_string(id)); }
    int AskYesNo(const std::string& text) override {
        boxes.push_back("ask " + text);
        return answer;
    }
    // Turned into its text first, so a question asked by id leaves the same entry as one asked by
    // text and its wording can be checked.
    int AskYesNo(int32_t id) override { return AskYesNo(GetString(id)); }
    void ShowProcessing() override { boxes.push_back("processing"); }
    void HideProcessing() override { boxes.push_back("hide processing"); }

    std::vector<std::string> boxes;
    int answer = platform::kAnswerYes;
};

class OfflineMsgScreenTest : public test::ShippedTemplatesTest {
protected:
    // The strings must be loaded before a test runs, since AskYesNo by id looks its text up.
    OfflineMsgScreenTest() { LoadStrings(); }

    // Renders afresh before parsing, so a change to core.messages shows in the links without an
    // event.
    std::vector<std::string> Links() {
        screen.Render();
        const platform::PageModel page = platform::PageModel::Parse(screen.PageText());
        return page.links();
    }

    void Notify(const std::string& name, uint32_t ok) {
        platform::Payload payload;
        screen.OnEvent(name, 0, ok, payload);
    }

    // The screen is built from core, so core has to be declared first: members are constructed in
    // this order and destroyed in reverse.
    FakeOfflineCore core;
    RecordedOfflineScreen screen{core, Templates()};
};

TEST_F(OfflineMsgScreenTest, TheListShowsEachMessageEscapedWithItsDeleteLinkAndDeleteAllLast) {
    EXPECT_EQ(screen.Subscriptions(), (std::vector<std::string>{"DELETEOFFLINEMSG", "OMUPDATED"}));
    EXPECT_EQ(screen.Width(), 600u);
    EXPECT_EQ(screen.Height(), 500u);
    // An empty list still offers the link that deletes all.
    EXPECT_THAT(Links(), ElementsAre("DELALL"));

    // The first message is rich text whose bold must survive as a tag. The second has markup in
    // its text, date and sender, which must not reach the page as markup.
    core.messages = {
        {"m1", "{\\rtf1\\ansi hello \\b bold\\b0\\par}", "12/15/2026 10:00:00", "alice"},
        {"m2", "<script>x</script>", "<b>now</b>", "<i>mallory</i>"}};
    EXPECT_THAT(Links(), ElementsAre("D:m1", "D:m2", "DELALL"));
    const std::string& page = screen.PageText();
    EXPECT_THAT(page, HasSubstr("alice"));
    EXPECT_THAT(page, HasSubstr("<b>"));
    EXPECT_THAT(page, HasSubstr("bold"));
    EXPECT_THAT(page, HasSubstr("&lt;i&gt;mallory&lt;/i&gt;"));
    EXPECT_THAT(page, HasSubstr("&lt;b&gt;now&lt;/b&gt;"));
    EXPECT_THAT(page, Not(HasSubstr("<script>")));
}

// What the sender's window escaped shows as typed, and no markup of the sender's becomes the
// page's.
TEST(OfflineMessageHtmlTest, TheSendersTextShowsAsTyped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // In the first case the entities for quotes and the slash come out as the characters
    // themselves, while those for angle brackets are entities again in the result, so nothing
    // typed opens a tag.
    const Case cases[] = {
        {"{\\rtf1\\ansi it&#39;s &lt;a href=&quot;CALL&quot;&gt;x&lt;&#47;a&gt;\\par}",
         "it's &lt;a href=\"CALL\"&gt;x&lt;/a&gt;"},
        {"{\\rtf1\\ansi <img src=x onerror=y>\\par}", "&lt;img src=x onerror=y&gt;"},
        // Without a closing brace it is no rich text: the words as they are, escaped.
        {"plain &lt;b&gt; & more", "plain &lt;b&gt; &amp; more"},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(OfflineMessageHtml(c.text), HasSubstr(c.shown)) << c.text;
        EXPECT_THAT(OfflineMessageHtml(c.text), Not(HasSubstr("<a"))) << c.text;
        EXPECT_THAT(OfflineMessageHtml(c.text), Not(HasSubstr("<img"))) << c.text;
    }
}

TEST_F(OfflineMsgScreenTest, DeletingOneOrAllAsksWhatItShouldAndRebuildsOnTheAnswer) {
    core.messages = {{"m1", "one", "d", "alice"}};
    screen.Render();
    // A single message is deleted without a question. "D:" names no message: the link is still
    // taken, but it posts nothing and shows no box.
    EXPECT_TRUE(screen.OnLink("D:m1"));
    EXPECT_TRUE(screen.OnLink("D:"));
    // No leaves only the question in boxes; Yes adds the processing box and posts the request.
    screen.answer = platform::kAnswerNo;
    EXPECT_TRUE(screen.OnLink("DELALL"));
    screen.answer = platform::kAnswerYes;
    EXPECT_TRUE(screen.OnLink("DELALL"));
    EXPECT_FALSE(screen.OnLink("CALL"));
    EXPECT_THAT(core.posted, ElementsAre("D m1", "ALL"));
    EXPECT_THAT(screen.boxes,
                ElementsAre("processing", "ask Do you wish to delete all your Offline Messages?",
                            "ask Do you wish to delete all your Offline Messages?", "processing"));

    screen.boxes.clear();
    core.messages.clear();
    // The core's list is already empty here, so m1 still on the page after the failed event proves
    // that a failure does not rebuild it.
    Notify("DELETEOFFLINEMSG", 0);
    EXPECT_THAT(screen.PageText(), HasSubstr("D:m1"));
    Notify("DELETEOFFLINEMSG", 1);
    EXPECT_THAT(screen.PageText(), Not(HasSubstr("D:m1")));
    // Both outcomes hide the processing box; the failed one also shows an error.
    EXPECT_THAT(screen.boxes, ElementsAre("hide processing", "error 10108", "hide processing"));
    core.messages = {{"m3", "three", "d", "bob"}};
    // Unlike the delete event, this one rebuilds the page even with ok at 0.
    Notify("OMUPDATED", 0);
    EXPECT_THAT(screen.PageText(), HasSubstr("D:m3"));
}

}  // namespace
}  // namespace torvex
