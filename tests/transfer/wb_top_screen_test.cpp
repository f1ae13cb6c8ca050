/*
 * Checks the header page of a whiteboard session: the state text, the peer's name and picture, and
 * the accept and reject links. A fake core supplies the session facts and records the calls made
 * to it, while the page itself is built from the shipped templates. The tests change the facts in
 * the core, send a WBREFRESH event that names a session key, and read the page text back. A link
 * acts on the session the page was last refreshed for, so the refresh has to come first.
 */
#include "transfer/ui/wb_top_screen.h"
#include "tests/support/shipped_templates_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "shell/duplicate_string.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Accepting moves the stored session to state 2, as the page reads its facts from here and must
// then show it as active. Ending is just recorded and leaves the state alone. An unknown key
// yields default facts instead of an error.
class FakeWhiteboardCore : public WhiteboardCore {
public:
    WBSessionFacts SessionFacts(const std::string& key) override {
        const auto found = sessions.find(key);
        return found == sessions.end() ? WBSessionFacts{} : found->second;
    }
    void AcceptSession(const std::string& key) override {
        calls.push_back("accept " + key);
        sessions[key].state = 2;
    }
    void EndSession(const std::string& key) override { calls.push_back("end " + key); }
    void SendData(const std::string&, std::string_view, uint32_t) override {}
    WBClipboard& Clipboard() override { return clipboard; }

    WBClipboard clipboard;
    std::map<std::string, WBSessionFacts> sessions;
    std::vector<std::string> calls;
};

class WbTopScreenTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        // Needs to come before the first refresh, since the page shows state texts taken from the
        // message strings.
        LoadStrings();
        WBSessionFacts bob;
        bob.found = true;
        bob.first_name = "Bob";
        // The angle brackets are there to prove that names are escaped before they go into the
        // page.
        bob.last_name = "<Builder>";
        bob.picture_id = 7;
        core.sessions["ALICEBOB"] = bob;
    }

    // The page after a refresh that names the key.
    std::string Refreshed(const std::string& key) {
        platform::Payload payload(DuplicateString(key));
        screen.OnEvent("WBREFRESH", 0, 0, payload);
        return screen.PageText();
    }

    // Has to be declared before the screen, which is constructed with a reference to it.
    FakeWhiteboardCore core;
    WbTopScreen screen{core, Templates()};
};

TEST_F(WbTopScreenTest, TheStateTextFollowsTheSession) {
    const struct {
        int32_t state;
        const char* shows;
    } cases[] = {
        {1, "Waiting For Response..."},
        {2, "Session Active"},
        {3,
         "<a href=\"ACCEPT\" title=\"\">Accept</a> &nbsp;|&nbsp;<a href=\"REJECT\" "
         "title=\"\">Reject</a> "},
        {4, "Session Terminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Just the state changes between rounds, so name and picture must come out the same each
        // time. State 3 is the one that offers links to answer the invitation.
        core.sessions["ALICEBOB"].state = c.state;
        const std::string page = Refreshed("ALICEBOB");
        EXPECT_THAT(page, HasSubstr(c.shows));
        EXPECT_THAT(page, HasSubstr("Bob &lt;Builder&gt;"));
        EXPECT_THAT(page, HasSubstr("/Stock/stock image 7.jpg"));
    }
    // A state outside 1 to 4 leaves the state element empty rather than showing a text left from
    // the round before.
    core.sessions["ALICEBOB"].state = 9;
    EXPECT_THAT(Refreshed("ALICEBOB"), HasSubstr("<span id=\"state\"></span>"));
}

TEST_F(WbTopScreenTest, AcceptActivatesAndRejectEndsWithoutARebuild) {
    core.sessions["ALICEBOB"].state = 3;
    // Gives the screen its key; both links below pass on ALICEBOB from here.
    Refreshed("ALICEBOB");
    EXPECT_TRUE(screen.OnLink("ACCEPT"));
    // Read without another refresh event: following the link has to bring the page up to date
    // itself.
    EXPECT_THAT(screen.PageText(), HasSubstr("Session Active"));
    EXPECT_TRUE(screen.OnLink("REJECT"));
    // Other links are swallowed.
    EXPECT_TRUE(screen.OnLink("http://example.com/"));
    // The foreign link was reported as handled, yet it leaves no entry here.
    EXPECT_THAT(core.calls, ElementsAre("accept ALICEBOB", "end ALICEBOB"));
}

TEST_F(WbTopScreenTest, AHeaderKeepsItsOwnSessionAndShowsNothingForAnUnknownOne) {
    EXPECT_THAT(Refreshed("NOSUCH"), Not(HasSubstr("Waiting")));
    // The fixture's screen takes its key from the event, whereas a bound one compares. The event
    // for ALICECY must not build a page, so the text is still empty until its own key arrives.
    WbTopScreen bound(core, Templates());
    bound.Bind("ALICEBOB");
    core.sessions["ALICEBOB"].state = 1;
    platform::Payload other(DuplicateString("ALICECY"));
    bound.OnEvent("WBREFRESH", 0, 0, other);
    EXPECT_THAT(bound.PageText(), IsEmpty());
    platform::Payload own(DuplicateString("ALICEBOB"));
    bound.OnEvent("WBREFRESH", 0, 0, own);
    EXPECT_THAT(bound.PageText(), HasSubstr("Waiting For Response..."));
}

}  // namespace
}  // namespace torvex
