#include "deskshare/ui/desktop_share_screens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskshare/share_commands.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FakeShareCore : public DesktopShareCore {
public:
    DesktopShareView GetDesktopShare() override { return share; }
    // Hands the caller a copy of its own, or null for a cid that is not the contact's.
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override {
        return cid == contact.cid ? std::make_unique<ContactRecord>(contact) : nullptr;
    }
    void AcceptDesktopShare(int32_t choice) override {
        asked.push_back("accept " + std::to_string(choice));
    }
    void PostDesktopShareStop() override { asked.push_back("stop"); }

    // Names the cid that the fixture gives its contact, so the lookup succeeds unless a test
    // changes one of them.
    DesktopShareView share{DS_MODE_SHARE, "c-bob"};
    ContactRecord contact;
    std::vector<std::string> asked;
};

// Each template names itself and shows every placeholder.
void Templates(std::string_view name, std::string& out) {
    // The name in front of the first bar tells which template was asked for; the four fields
    // behind it keep their order.
    out = std::string(name) + "|:NAME:|:IMAGE:|:RADIO1:|:RADIO2:";
}

class DesktopShareScreensTest : public ::testing::Test {
protected:
    DesktopShareScreensTest() {
        core.contact.cid = "c-bob";
        core.contact.first_name = "Bob";
        core.contact.last_name = "Baker";
        // Picks the stock picture as long as the contact has no picture file of its own.
        core.contact.picture_id = 3;
    }

    FakeShareCore core;
    platform::Payload none;
};

// What closing the frame asks of the core after each way the screens can end.
TEST_F(DesktopShareScreensTest, ClosingStopsTheShareUnlessItWentAhead) {
    using Act = std::function<void(Screen&, platform::Payload&)>;
    // In the OnEvent rows the last number tells the outcome: 0 for a share that ended, 1 for a
    // peer that started. Only a start under the screen's own event name lets it close without a
    // stop, so DSWAIT still stops after DSIN's notice.
    const struct {
        const char* what;
        bool waiting;  // DSWAIT, else DSIN
        Act act;
        // Compared as a whole, so "accept 1" alone also proves that no stop followed.
        std::vector<std::string> asked;
    } cases[] = {
        {"DSIN closed by its window", false, [](Screen&, auto&) {}, {"stop"}},
        {"DSIN accepted", false, [](Screen& s, auto&) { s.OnLink("ACCEPT"); }, {"accept 1"}},
        {"DSIN accepted with control",
         false,
         [](Screen& s, auto&) {
             // Changes the choice and asks nothing of the core yet; the ACCEPT after it then sends
             // 2 instead of 1.
             s.OnLink("SHAREMODE");
             s.OnLink("ACCEPT");
         },
         {"accept 2"}},
        {"DSIN rejected", false, [](Screen& s, auto&) { s.OnLink("REJECT"); }, {"stop"}},
        {"DSIN, share ended",
         false,
         [](Screen& s, auto& p) { s.OnEvent("CLOSEDSIN", 0, 0, p); },
         {"stop"}},
        {"DSIN, peer started",
         false,
         [](Screen& s, auto& p) { s.OnEvent("CLOSEDSIN", 0, 1, p); },
         {}},
        {"DSWAIT closed by its window", true, [](Screen&, auto&) {}, {"stop"}},
        {"DSWAIT cancelled", true, [](Screen& s, auto&) { s.OnSubmit({}); }, {"stop"}},
        {"DSWAIT, share ended",
         true,
         [](Screen& s, auto& p) { s.OnEvent("CLOSEDSWAIT", 0, 0, p); },
         {"stop"}},
        {"DSWAIT, peer started",
         true,
         [](Screen& s, auto& p) { s.OnEvent("CLOSEDSWAIT", 0, 1, p); },
         {}},
        {"DSWAIT, DSIN's notice",
         true,
         [](Screen& s, auto& p) { s.OnEvent("CLOSEDSIN", 0, 1, p); },
         {"stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The core serves all the cases while each gets a new screen, so the notes of the last one
        // must go.
        core.asked.clear();
        std::unique_ptr<Screen> screen;
        if (c.waiting) {
            screen = std::make_unique<DsWaitScreen>(core, &Templates);
        } else {
            screen = std::make_unique<DsInScreen>(core, &Templates);
        }
        c.act(*screen, none);
        // Called in each case, also after an answer was given, so a stop added at closing would
        // show as a further entry.
        EXPECT_TRUE(screen->CanClose());
        EXPECT_EQ(core.asked, c.asked);
    }
}

// The page of each mode names the contact, escaped, with the stock picture of its number or its
// own picture file; the share choice shows on the radio pictures.
TEST_F(DesktopShareScreensTest, ThePageShowsTheContactAndTheChoice) {
    DsInScreen in(core, &Templates);
    in.Render();
    EXPECT_THAT(in.PageText(), HasSubstr("DSINSERVER.HTM|Bob Baker|"));
    EXPECT_THAT(in.PageText(), HasSubstr("/Images/Stock/stock image 3.jpg|"));
    // The first radio picture stands for viewing only, which is the choice at the start.
    EXPECT_THAT(in.PageText(), HasSubstr("|radio_button_on.png|radio_button_off.png"));
    EXPECT_EQ(in.Width(), 650u);
    EXPECT_EQ(in.Height(), 190u);
    EXPECT_FALSE(in.WantsScrollbars());

    // A prefix is enough for the choices, but not for the answers.
    EXPECT_TRUE(in.OnLink("SHAREMODE:x"));
    // The page was rebuilt by the link itself, without a call of Render.
    EXPECT_THAT(in.PageText(), HasSubstr("|radio_button_off.png|radio_button_on.png"));
    EXPECT_TRUE(in.OnLink("VIEWONLYx"));
    EXPECT_THAT(in.PageText(), HasSubstr("|radio_button_on.png|radio_button_off.png"));
    EXPECT_FALSE(in.OnLink("ACCEPTx"));
    EXPECT_FALSE(in.OnLink("REJECT "));
    // Changing the choice and the two refused links have asked nothing of the core.
    EXPECT_THAT(core.asked, IsEmpty());

    core.share.mode = DS_MODE_VIEW;
    core.contact.first_name = "<b>Bob";
    // The path now wins over the picture number, which is still 3. Its quote mark must be escaped,
    // or it would end an attribute that holds the address.
    core.contact.picture_path = "/home/al/pics/1\"x.jpg";
    in.Render();
    EXPECT_THAT(in.PageText(), HasSubstr("DSINCLIENT.HTM|&lt;b&gt;Bob Baker|"
                                         "file:///home/al/pics/1&quot;x.jpg|"));

    DsWaitScreen wait(core, &Templates);
    wait.Render();
    EXPECT_THAT(wait.PageText(), HasSubstr("DSWAITING.HTM|&lt;b&gt;Bob Baker|"));

    // Without a share DSIN shows nothing, and the other screens leave the placeholders.
    core.share = {};
    // The page from the earlier Render must be emptied, not left standing.
    in.Render();
    EXPECT_THAT(in.PageText(), IsEmpty());
    wait.Render();
    EXPECT_THAT(wait.PageText(), HasSubstr("DSWAITING.HTM|:NAME:|"));
}

}  // namespace
}  // namespace torvex
