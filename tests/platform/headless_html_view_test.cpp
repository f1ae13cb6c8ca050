/*
 * Loads small HTML pages into a HeadlessHtmlView, drives it as a user would with clicks, keys,
 * pastes and buttons, and checks what reaches the listener and what the fields then hold. The
 * fixture sets a RecordingListener and then loads kPage, so its tests begin with an empty record
 * and a fresh page. A typed key passes through the listener before it changes a field, so several
 * tests compare the recorded keys with the field's value.
 */
#include "platform/headless/headless_html_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex::platform {
namespace {

struct RecordingListener : HtmlView::Listener {
    std::vector<std::string> links;
    std::vector<std::string> menus;
    std::vector<ScreenPoint> points;
    std::vector<FormFields> submissions;
    std::string keys;
    std::string consume;  // keys the listener takes for itself

    // Clicks and menus share the points list, so a test can check the order of the two kinds
    // together.
    void OnLinkClicked(const std::string& href, ScreenPoint where) override {
        links.push_back(href);
        points.push_back(where);
    }
    void OnLinkMenu(const std::string& href, ScreenPoint where) override {
        menus.push_back(href);
        points.push_back(where);
    }
    void OnFormSubmitted(const FormFields& fields) override { submissions.push_back(fields); }
    // The key is recorded before the decision, so keys also holds those the listener consumes.
    // With consume empty, find gives npos and every key is left to the view.
    bool OnCharKey(char ch) override {
        keys += ch;
        return consume.find(ch) != std::string::npos;
    }
};

// Two inputs share the name msg and two buttons the name Submit, so only the value tells the
// buttons apart. The spaces and the &#13; show that values are decoded but not trimmed.
constexpr const char* kPage =
    "<a href=\"VOICE\">v</a>"
    "<form name=\"chat\"><input name=\"msg\"><input name=\"msg\" value=\"2nd\">"
    "<input type=submit name=Submit value=\" Send \"><input type=submit name=Submit "
    "value=\" cancel&#13;\"></form>";

class HeadlessHtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.SetListener(&listener);
        view.LoadHtml(kPage);
    }

    HeadlessHtmlView view;
    RecordingListener listener;
};

TEST(HeadlessHtmlViewStartTest, ShowsTheBlankPageFirst) {
    HeadlessHtmlView view;
    EXPECT_EQ(view.html(), kBlankPage);
    EXPECT_TRUE(view.scrollbars());
}

TEST_F(HeadlessHtmlViewTest, ReportsLinksOfThePageOnly) {
    EXPECT_TRUE(view.ClickLink("VOICE", {10, 20}));
    EXPECT_TRUE(view.RightClickLink("VOICE", {30, 40}));
    // Links match by exact case, and a miss leaves no record.
    EXPECT_FALSE(view.ClickLink("voice"));
    EXPECT_EQ(listener.links, std::vector<std::string>{"VOICE"});
    EXPECT_EQ(listener.menus, std::vector<std::string>{"VOICE"});
    EXPECT_EQ(listener.points, (std::vector<ScreenPoint>{{10, 20}, {30, 40}}));
}

TEST_F(HeadlessHtmlViewTest, PressedButtonAndProgramSubmissionReachTheListener) {
    ASSERT_TRUE(view.Type("chat", "msg", "hi"));
    EXPECT_TRUE(view.PressButton("chat", " cancel\r"));
    view.SubmitForm("chat");
    // An unknown form name submits nothing, hence the two submissions counted below.
    view.SubmitForm("nothing");
    EXPECT_FALSE(view.PressButton("chat", "Send"));

    ASSERT_EQ(listener.submissions.size(), 2u);
    // Fields come in page order with both msg inputs kept. Of the buttons only the pressed one is
    // sent, and its value is repeated under "submit".
    EXPECT_EQ(
        listener.submissions[0],
        (FormFields{
            {"msg", "hi"}, {"msg", "2nd"}, {"Submit", " cancel\r"}, {"submit", " cancel\r"}}));
    // Without a pressed button the form's first button supplies the value.
    EXPECT_EQ(listener.submissions[1].back(), (FormField{"submit", " Send "}));
}

TEST_F(HeadlessHtmlViewTest, TypedKeysGoToTheListenerFirstAndRejectedOnesAreNotTyped) {
    view.SetRejectedChars(view.FindField("chat", "msg"), "<>");
    listener.consume = "\r";
    // The listener hears all eight keys. The view then refuses < and >, the backspace erases the
    // x, and the consumed return does not send the form, which leaves "5ab".
    ASSERT_TRUE(view.Type("chat", "msg", "5a<b>x\b\r"));
    EXPECT_EQ(listener.keys, "5a<b>x\b\r");
    EXPECT_EQ(view.Value("chat", "msg"), "5ab");
    EXPECT_FALSE(view.Type("chat", "Submit", "x"));
}

TEST_F(HeadlessHtmlViewTest, EnterLeftAloneSendsTheFormButStartsALineInAMultiLineField) {
    view.LoadHtml(
        "<form name=mail><input name=sub><textarea name=body></textarea>"
        "<input type=submit name=Submit value=Send><input type=submit value=Cancel></form>");
    ASSERT_TRUE(view.Type("mail", "body", "a\rb"));
    EXPECT_EQ(view.Value("mail", "body"), "a\nb");
    EXPECT_EQ(listener.keys, "ab");
    EXPECT_TRUE(listener.submissions.empty());

    ASSERT_TRUE(view.Type("mail", "sub", "hi\r"));
    // The record runs on from the first Type: "ab" and then "hi" with its return.
    EXPECT_EQ(listener.keys, "abhi\r");
    ASSERT_EQ(listener.submissions.size(), 1u);
    EXPECT_EQ(
        listener.submissions[0],
        (FormFields{{"sub", "hi"}, {"body", "a\nb"}, {"Submit", "Send"}, {"submit", "Send"}}));
}

TEST_F(HeadlessHtmlViewTest, PasteKeepsAllButTheRejectedCharacters) {
    view.SetRejectedChars(view.FindField("chat", "msg"), "<>");
    ASSERT_TRUE(view.Paste("chat", "msg", "a<b"));
    EXPECT_EQ(view.Value("chat", "msg"), "ab");
    // The filter lasts for one page only.
    view.LoadHtml(kPage);
    ASSERT_TRUE(view.Paste("chat", "msg", "a<b"));
    EXPECT_EQ(view.Value("chat", "msg"), "a<b");
}

TEST_F(HeadlessHtmlViewTest, ListenerThatLoadsAPageEndsTheTyping) {
    struct Reloading : RecordingListener {
        HeadlessHtmlView* view = nullptr;
        bool OnCharKey(char ch) override {
            if (ch == '\r') {
                // Replaces the page in the middle of Type, while the view is still working through
                // the string.
                view->LoadHtml(kPage);
            }
            return false;
        }
    } reloading;
    reloading.view = &view;
    view.SetListener(&reloading);
    ASSERT_TRUE(view.Type("chat", "msg", "ab\rcd"));
    // "ab" went with the old page, and "cd" must not land in the new page's field of the same
    // name.
    EXPECT_EQ(view.Value("chat", "msg"), "");
}

}  // namespace
}  // namespace torvex::platform
