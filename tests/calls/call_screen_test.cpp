// The call window without a display: its lines, commands, notifications, page and timer.

#include "calls/ui/call_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "calls/call_events.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/page_model.h"
#include "shell/duplicate_string.h"
#include "tests/calls/fake_call_core.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::FakeCallCore;

class RecordedCallScreen : public CallScreen {
public:
    using CallScreen::CallScreen;

    void ShowError(int32_t id) override { shown.push_back("error " + std::to_string(id)); }
    void ShowWarning(int32_t id) override { shown.push_back("warning " + std::to_string(id)); }
    void Redraw() override { ++redraws; }

    std::vector<std::string> shown;
    int redraws = 0;
};

// Public: the cases of a table set the fixture up through it.
class CallScreenTest : public test::ShippedTemplatesTest {
public:
    void SetUp() override {
        LoadStrings();
        screen = std::make_unique<RecordedCallScreen>(core, Templates(), loop, toolkit);
        screen->AttachHost({{}, &view, &view, nullptr});
        screen->Render();
    }

    std::string Page() {
        screen->Render();
        return screen->PageText();
    }
    std::vector<std::string> Links() { return platform::PageModel::Parse(Page()).links(); }
    bool HasLinkStarting(const std::string& start) {
        for (const std::string& link : Links()) {
            if (link.starts_with(start)) {
                return true;
            }
        }
        return false;
    }

    void Notify(const std::string& name, uint32_t a, std::string text) {
        platform::Payload payload(DuplicateString(text));
        screen->OnEvent(name, a, 0, payload);
    }
    void Event(const std::string& name, std::unique_ptr<CoreEvent> event) {
        platform::Payload payload(std::move(event));
        screen->OnEvent(name, 0, 0, payload);
    }
    void Ring(const std::string& key, const std::string& cid, const std::string& name,
              std::vector<std::string> participants = {}) {
        Event("NEWCALL", std::make_unique<NewCallEvent>(key, "who", name, cid, participants));
    }
    // Bob is called and answers.
    void ConnectBob() {
        Notify("MAKECALL", 0, "c-bob");
        Event("CALLCONNECTED", std::make_unique<CallKeyEvent>(CEV_CALLCONNECTED, "k-c-bob"));
    }
    SegmentDisplay& Timer() { return screen->Timer()->Display(); }

    FakeCallCore core;
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessHtmlView view;
    std::unique_ptr<RecordedCallScreen> screen;
};

TEST_F(CallScreenTest, TheMetersLightARowPerStepOfVolume) {
    struct Case {
        int volume;
        size_t lit;
    };
    for (const Case& c : {Case{255, 9}, Case{56, 1}, Case{28, 0}, Case{0, 0}, Case{-1, 0}}) {
        core.speaker = c.volume;
        const std::string page = Page();
        size_t lit = 0;
        for (auto at = page.find("spkr_on2.png"); at != std::string::npos;
             at = page.find("spkr_on2.png", at + 1)) {
            ++lit;
        }
        EXPECT_EQ(lit, c.lit) << c.volume;
    }
    // A click on the bottom row sets 56, on the top row 283: both light up to the row clicked.
    EXPECT_TRUE(screen->OnLink("S:0"));
    EXPECT_EQ(core.speaker, 56);
    EXPECT_TRUE(screen->OnLink("S:8"));
    EXPECT_EQ(core.speaker, 283);
    EXPECT_TRUE(screen->OnLink("M:0"));
    EXPECT_THAT(core.asked, ElementsAre("mic 56"));
}

TEST_F(CallScreenTest, AnIdleWindowIsReadyWithTheLockAndNoCallLinks) {
    const std::string page = Page();
    EXPECT_NE(page.find("Ready"), std::string::npos);
    EXPECT_NE(page.find("/LOCK.BMP"), std::string::npos);
    EXPECT_NE(page.find("/1GR.BMP"), std::string::npos);
    for (const char* word : {"E:", "MU:", "OH:", "RC:", "AC:"}) {
        EXPECT_FALSE(HasLinkStarting(word)) << word;
    }
    EXPECT_EQ(Timer().Text(), "--:--:--");
    EXPECT_FALSE(Timer().Window().IsShown());
    ASSERT_EQ(toolkit.shape_windows.size(), 1u);
    EXPECT_EQ(toolkit.shape_windows[0]->placed, CallScreen::kTimerRect);
}

TEST_F(CallScreenTest, APlacedCallCallsThenConnectsWithItsTimer) {
    Notify("MAKECALL", 0, "c-bob");
    EXPECT_EQ(screen->Lines()[0].state, LINE_CALLING);
    std::string page = Page();
    EXPECT_NE(page.find(GetString(10190)), std::string::npos);  // "Calling..."
    EXPECT_TRUE(HasLinkStarting("E:k-c-bob"));
    EXPECT_FALSE(HasLinkStarting("MU:"));
    EXPECT_FALSE(HasLinkStarting("OH:"));
    EXPECT_FALSE(HasLinkStarting("RC:"));
    EXPECT_FALSE(screen->CanClose());
    EXPECT_EQ(core.last_called, "c-bob");

    Event("CALLCONNECTED", std::make_unique<CallKeyEvent>(CEV_CALLCONNECTED, "k-c-bob"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_ACTIVE);
    EXPECT_TRUE(screen->Timer()->IsTicking());
    EXPECT_TRUE(Timer().Window().IsShown());
    page = Page();
    EXPECT_NE(page.find("Bob Baker"), std::string::npos);
    EXPECT_NE(page.find("icon_lock.BMP"), std::string::npos);
    for (const char* word : {"MU:k-c-bob", "OH:k-c-bob", "RC:k-c-bob", "E:k-c-bob"}) {
        EXPECT_TRUE(HasLinkStarting(word)) << word;
    }
    screen->Timer()->Tick();
    EXPECT_EQ(Timer().Text(), "00:00:01");
}

TEST_F(CallScreenTest, HoldMuteAndEndWorkOnTheCurrentLineWhenTheEngineAgrees) {
    ConnectBob();
    core.change_ok = false;
    EXPECT_TRUE(screen->OnLink("OH:k-c-bob"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_ACTIVE);
    core.change_ok = true;
    EXPECT_TRUE(screen->OnLink("OH:k-c-bob"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_ON_HOLD);
    EXPECT_TRUE(HasLinkStarting("HO:"));
    core.voicemail = true;
    EXPECT_TRUE(screen->OnLink("HO:k-c-bob"));
    EXPECT_THAT(screen->shown, ElementsAre("error 10070"));
    core.voicemail = false;
    EXPECT_TRUE(screen->OnLink("HO:k-c-bob"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_ACTIVE);
    EXPECT_TRUE(screen->OnLink("MU:k-c-bob"));
    EXPECT_TRUE(HasLinkStarting("UM:"));
    EXPECT_TRUE(screen->OnLink("UM:k-c-bob"));
    EXPECT_TRUE(screen->OnLink("E:k-c-bob"));
    EXPECT_EQ(screen->CurrentLine(), -1);
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);
    EXPECT_TRUE(screen->CanClose());
    EXPECT_FALSE(screen->Timer()->IsTicking());
    EXPECT_THAT(core.asked,
                ElementsAre("call c-bob", "hold k-c-bob", "hold k-c-bob", "resume k-c-bob",
                            "mute k-c-bob", "unmute k-c-bob", "end k-c-bob"));
    // The engine's later report finds no line and changes nothing.
    Event("CALLENDED", std::make_unique<CallKeyEvent>(CEV_CALLENDED, "k-c-bob"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);
}

// While the other party holds the call, the line says it is held and shows the held line's
// picture, and Active again once the party takes it back; the user's own commands stay those of
// a connected call.
TEST_F(CallScreenTest, ACallThePeerHoldsShowsHeld) {
    ConnectBob();
    const auto status = [&] {
        const std::string page = Page();
        return std::make_tuple(page.find(GetString(10194)) != std::string::npos,
                               page.find(GetString(10193)) != std::string::npos,
                               page.find("/1Y.BMP") != std::string::npos);
    };
    EXPECT_EQ(status(), std::make_tuple(false, true, false));
    Event("CALLHELDBYPEER", std::make_unique<CallKeyEvent>(CEV_CALL_HELD_BY_PEER, "k-c-bob"));
    EXPECT_EQ(status(), std::make_tuple(true, false, true));
    EXPECT_TRUE(HasLinkStarting("OH:k-c-bob"));
    Event("CALLHELDBYPEER", std::make_unique<CallKeyEvent>(CEV_CALL_HELD_BY_PEER, "k-other"));
    Event("CALLRESUMEDBYPEER",
          std::make_unique<CallKeyEvent>(CEV_CALL_RESUMED_BY_PEER, "k-c-bob"));
    EXPECT_EQ(status(), std::make_tuple(false, true, false));
}

TEST_F(CallScreenTest, NewCallsAreRefusedWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(CallScreenTest&)> set_up;
        const char* link;  // or a MAKECALL for Eve when empty
        const char* shown;
    };
    const Case cases[] = {
        {"recording", [](CallScreenTest& t) { t.core.recording = true; }, "", "warning 10071"},
        {"voicemail", [](CallScreenTest& t) { t.core.voicemail = true; }, "", "error 10072"},
        {"in call with", [](CallScreenTest& t) { t.core.in_call_with = "c-eve"; }, "",
         "error 10073"},
        {"active", [](CallScreenTest& t) { t.ConnectBob(); }, "", "error 10068"},
        {"calling", [](CallScreenTest& t) { t.Notify("MAKECALL", 0, "c-bob"); }, "", "error 10074"},
        {"no contact", [](CallScreenTest&) {}, "c-nobody", "error 10075"},
        {"engine refuses", [](CallScreenTest& t) { t.core.place_ok = false; }, "", "error 10075"},
        {"line 2 while 1 is active", [](CallScreenTest& t) { t.ConnectBob(); }, "LI:2",
         "error 10068"},
        {"held line 2 while 1 calls",
         [](CallScreenTest& t) {
             t.ConnectBob();
             t.screen->OnLink("OH:k-c-bob");
             t.Notify("MAKECALL", 2, "c-eve");
         },
         "LI:1", "error 10069"},
    };
    for (const Case& c : cases) {
        core.recording = core.voicemail = false;
        core.place_ok = true;
        core.in_call_with.clear();
        SetUp();
        c.set_up(*this);
        const std::string link = c.link;
        if (link.starts_with("LI:")) {
            EXPECT_TRUE(screen->OnLink(link));
        } else {
            Notify("MAKECALL", 0, link.empty() ? "c-eve" : link);
        }
        ASSERT_FALSE(screen->shown.empty()) << c.what;
        EXPECT_EQ(screen->shown.back(), c.shown) << c.what;
        // Nothing was placed for Eve but the held case's own call on line 2.
        EXPECT_EQ(screen->Lines().FindByKey("k-c-eve"), link == "LI:1" ? 1 : -1) << c.what;
    }
}

TEST_F(CallScreenTest, AnIncomingCallIsAcceptedOnlyAsItWasAnnounced) {
    screen->OnLink("PAD5");
    ASSERT_EQ(screen->DialNumber(), "5");
    Ring("k-in", "c-eve", "<b>Eve & Co</b>", {"Ann", "Ben", "Cy", "Dee", "Ed"});
    EXPECT_EQ(screen->DialNumber(), "");
    std::string page = Page();
    // Names are escaped; a conference invitation is titled so.
    EXPECT_EQ(page.find("<b>Eve"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Eve &amp; Co&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find(GetString(10199)), std::string::npos);
    const std::string accept = "AC:k-in|c-eve|<b>Eve & Co</b>|Ann|Ben|Cy|Dee|Ed|";
    EXPECT_TRUE(HasLinkStarting(accept));

    // A link that is not the announced call's answers nothing.
    EXPECT_TRUE(screen->OnLink("AC:k-in|c-eve|x|"));
    EXPECT_TRUE(screen->IncomingPending());

    EXPECT_TRUE(screen->OnLink(accept));
    EXPECT_FALSE(screen->IncomingPending());
    const CallLine& line = screen->Lines()[0];
    EXPECT_EQ(line.state, LINE_ACTIVE);
    EXPECT_TRUE(line.conference_member);
    // The trailing separator gives no empty participant; four of five are shown.
    EXPECT_THAT(line.participants, ElementsAre("Ann", "Ben", "Cy", "Dee", "Ed"));
    page = Page();
    for (const char* name : {">Ann<", ">Ben<", ">Cy<", ">Dee<"}) {
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(page.find(">Ed<"), std::string::npos);
    EXPECT_TRUE(screen->Timer()->IsTicking());
    EXPECT_THAT(core.asked, ElementsAre("answer k-in conference"));
}

TEST_F(CallScreenTest, AWithdrawnOrRejectedCallLeavesTheIncomingBlock) {
    Ring("k-in", "c-bob", "Bob Baker");
    EXPECT_TRUE(HasLinkStarting("RJ:"));
    Event("CALLENDED", std::make_unique<CallKeyEvent>(CEV_CALLENDED, "k-in"));
    EXPECT_FALSE(screen->IncomingPending());
    EXPECT_FALSE(HasLinkStarting("AC:"));
    Ring("k-2", "c-bob", "Bob Baker");
    EXPECT_TRUE(screen->OnLink("RJ:k-2|c-bob|Bob Baker|"));
    EXPECT_FALSE(screen->IncomingPending());
    EXPECT_THAT(core.asked, ElementsAre("reject k-2"));
}

TEST_F(CallScreenTest, TheDialPadBuildsTheNumberOnlyWhileNoCallRuns) {
    for (const char* key : {"PAD9", "PAD1", "PAD1"}) {
        EXPECT_TRUE(screen->OnLink(key));
    }
    EXPECT_TRUE(screen->OnLink("DIAL"));
    EXPECT_THAT(screen->shown, ElementsAre("warning 10307"));
    EXPECT_EQ(screen->DialNumber(), "911");
    screen->OnBackspaceKey();
    EXPECT_EQ(screen->DialNumber(), "91");
    screen->OnDialKey('#');
    EXPECT_NE(Page().find("91#"), std::string::npos);

    // During a call between users the keys reach nothing, and Backspace leaves the number.
    ConnectBob();
    screen->OnDialKey('5');
    screen->OnBackspaceKey();
    EXPECT_EQ(screen->DialNumber(), "91#");
    EXPECT_THAT(core.asked, ElementsAre("call c-bob"));

    // Empty: handled, nothing happens.
    EXPECT_TRUE(screen->OnLink("E:k-c-bob"));
    EXPECT_TRUE(screen->OnLink("DIAL"));
    EXPECT_TRUE(screen->OnLink("DIAL"));
    EXPECT_THAT(core.asked, ElementsAre("call c-bob", "end k-c-bob"));
    EXPECT_FALSE(screen->OnLink("http://example.com/"));
}

TEST_F(CallScreenTest, TelephoneNumbersAreRefusedWithTheirMessagesAndOtherwisePlaced) {
    struct Case {
        const char* what;
        std::function<void(CallScreenTest&)> set_up;
        const char* shown;
    };
    const auto held_telephone_call = [](CallScreenTest& t) {
        t.Notify("CALLPSTN", 0, "5550001");
        t.Event("CALLCONNECTED", std::make_unique<CallKeyEvent>(CEV_CALLCONNECTED, "k-5550001"));
        t.screen->OnLink("OH:k-5550001");
    };
    const Case cases[] = {
        {"recording", [](CallScreenTest& t) { t.core.recording = true; }, "warning 10071"},
        {"voicemail", [](CallScreenTest& t) { t.core.voicemail = true; }, "error 10072"},
        {"active", [](CallScreenTest& t) { t.ConnectBob(); }, "error 10068"},
        {"calling", [](CallScreenTest& t) { t.Notify("MAKECALL", 0, "c-bob"); }, "error 10074"},
        {"a held telephone call", held_telephone_call, "error 10315"},
        {"no credit", [](CallScreenTest& t) { t.core.out_of_credit = true; }, "error 10404"},
        {"no telephone account",
         [](CallScreenTest& t) {
             t.core.telephone_account.clear();
             t.core.place_ok = false;
         },
         "error 10403"},
        {"the provider unreachable",
         [](CallScreenTest& t) {
             t.core.telephone_registered = false;
             t.core.place_ok = false;
         },
         "error 10405"},
        {"engine refuses", [](CallScreenTest& t) { t.core.place_ok = false; }, "error 10075"},
    };
    for (const Case& c : cases) {
        core.recording = core.voicemail = core.out_of_credit = false;
        core.place_ok = core.telephone_registered = true;
        core.telephone_account = "alice";
        SetUp();
        c.set_up(*this);
        // The pad's number, whatever the lines do.
        screen->OnSubmit({{"number", "9110"}});
        EXPECT_TRUE(screen->OnLink("DIAL"));
        ASSERT_FALSE(screen->shown.empty()) << c.what;
        EXPECT_EQ(screen->shown.back(), c.shown) << c.what;
        EXPECT_EQ(screen->DialNumber(), "") << c.what;
        EXPECT_EQ(screen->Lines().FindByKey("k-9110"), -1) << c.what;
    }

    // A request from elsewhere keeps a refused number; an emergency number is never called.
    core.place_ok = true;
    SetUp();
    core.asked.clear();
    Notify("CALLPSTN", 0, "00911");
    EXPECT_THAT(screen->shown, ElementsAre("warning 10307"));
    Notify("MAKECALL", 0, "c-bob");
    Notify("CALLPSTN", 0, "9110");
    EXPECT_EQ(screen->shown.back(), "error 10074");
    EXPECT_EQ(screen->DialNumber(), "9110");
    EXPECT_THAT(core.asked, ElementsAre("call c-bob"));
}

TEST_F(CallScreenTest, ATelephoneCallTakesThePadsKeysAsTonesAndAsksForTheBalanceAtItsEnd) {
    for (const char* key : {"PAD9", "PAD1", "PAD1", "PAD0"}) {
        screen->OnLink(key);
    }
    EXPECT_TRUE(screen->OnLink("DIAL"));
    const CallLine& line = screen->Lines()[0];
    EXPECT_EQ(line.state, LINE_CALLING);
    EXPECT_TRUE(line.telephone);
    EXPECT_FALSE(line.secure);
    EXPECT_EQ(core.last_called, "9110");
    // While it calls the keys reach nothing; once connected they are tones.
    screen->OnLink("PAD5");
    Event("CALLCONNECTED", std::make_unique<CallKeyEvent>(CEV_CALLCONNECTED, "k-9110"));
    screen->OnLink("PAD5");
    screen->OnDialKey('#');
    EXPECT_EQ(screen->DialNumber(), "");
    Event("CALLENDED", std::make_unique<CallKeyEvent>(CEV_CALLENDED, "k-9110"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);
    EXPECT_THAT(core.asked, ElementsAre("dial 9110", "dtmf k-9110 5", "dtmf k-9110 #", "balance"));
}

TEST_F(CallScreenTest, ASipContactIsCalledThroughItsProviderAccountWithoutTheLock) {
    {
        ContactBook::Writer contacts = core.book.Write();
        auto entry = std::make_unique<ProviderEntry>();
        entry->id = "voipco";
        entry->server_host = "sip.voipco.test";
        contacts.Store().provider_types.push_back(std::move(entry));
        auto account = std::make_unique<ProviderAccount>();
        account->apid = "voipco";
        account->pid = "acct-7";
        contacts.Store().provider_accounts.push_back(std::move(account));
        auto sip = std::make_unique<SipContact>();
        sip->address = "dora";
        sip->cid = "s-dora";
        sip->pid = "acct-7";
        contacts.Store().provider_contacts.push_back(std::move(sip));
    }
    Notify("MAKECALL", 0, "s-dora");
    const CallLine& line = screen->Lines()[0];
    EXPECT_EQ(line.state, LINE_CALLING);
    EXPECT_EQ(line.display_name, "dora@sip.voipco.test");
    // Redial names it so too.
    EXPECT_NE(Page().find("<strong>dora@sip.voipco.test</strong>"), std::string::npos);
    EXPECT_FALSE(line.secure);
    EXPECT_FALSE(line.telephone);
    EXPECT_THAT(core.asked, ElementsAre("call s-dora through acct-7"));
}

TEST_F(CallScreenTest, TheUsersConferenceHoldsALineUntilItEnds) {
    const auto start = [this](std::vector<std::string> cids) {
        platform::Payload payload(std::make_unique<std::vector<std::string>>(std::move(cids)));
        screen->OnEvent("INITIATECONFCALL", 0, 0, payload);
    };
    core.place_ok = false;
    start({"c-bob", "c-eve"});
    EXPECT_THAT(screen->shown, ElementsAre("error 10076"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);

    core.place_ok = true;
    // A CID that is no contact is invited but shows no name.
    start({"c-bob", "c-nobody", "c-eve"});
    const CallLine& line = screen->Lines()[0];
    EXPECT_EQ(line.state, LINE_ACTIVE);
    EXPECT_TRUE(line.conference_host);
    EXPECT_THAT(line.participants, ElementsAre("Bob Baker", "<b>Eve & Co</b>"));
    EXPECT_TRUE(screen->Timer()->IsTicking());
    // No new call while it runs.
    screen->OnSubmit({{"number", "9110"}});
    screen->OnLink("DIAL");
    EXPECT_EQ(screen->shown.back(), "error 10067");
    // Its line, which has no key, records the conference.
    EXPECT_TRUE(HasLinkStarting("RC:"));
    EXPECT_TRUE(screen->OnLink("RC:"));
    EXPECT_TRUE(screen->Lines()[0].recording);
    EXPECT_TRUE(screen->OnLink("SR:"));
    EXPECT_FALSE(screen->Lines()[0].recording);

    EXPECT_TRUE(screen->OnLink("E:"));
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);
    start({"c-bob"});
    screen->OnEvent("CONFCALLENDED", 0, 0, *std::make_unique<platform::Payload>());
    EXPECT_EQ(screen->Lines()[0].state, LINE_IDLE);
    EXPECT_EQ(screen->CurrentLine(), -1);
    EXPECT_THAT(core.asked, ElementsAre("conference c-bob c-eve", "conference c-bob c-nobody c-eve",
                                        "record conference", "stop recording conference",
                                        "end conference", "conference c-bob"));
}

TEST_F(CallScreenTest, RedialCallsTheLastContactAgainThroughTheWindowManager) {
    ConnectBob();
    EXPECT_NE(Page().find("Bob Baker</strong>"), std::string::npos);
    EXPECT_TRUE(HasLinkStarting("RE:c-bob"));
    EXPECT_TRUE(screen->OnLink("RE:c-bob"));
    EXPECT_EQ(core.asked.back(), "show call 0 c-bob");
}

// Redial dials a telephone number only when it is one the user dialled: a contact's id is never
// called as a number, whatever it looks like.
TEST_F(CallScreenTest, RedialOfAPartyThatCannotBeCalledPlacesNoTelephoneCall) {
    struct Case {
        const char* target;
        const char* asked;  // empty: nothing
        const char* shown;  // empty: nothing
    };
    const Case cases[] = {
        {"c-bob", "", "warning 10065"},   // an offline contact
        {"c-gone", "", "warning 10065"},  // a contact deleted since
        {"42", "", "warning 10065"},      // a phone contact whose account is not registered
        {"9110", "dial 9110", ""},        // a number dialled before
        {"", "", ""},                     // nobody called yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        SetUp();
        {
            ContactBook::Writer contacts = core.book.Write();
            contacts.Store().provider_contacts.clear();
            contacts.StoreSipContact("acct-7", "42", "", "dora");
        }
        core.offline = "c-bob";
        core.recent_numbers = {"5550001", "9110"};
        core.last_called = c.target;
        core.asked.clear();
        EXPECT_TRUE(screen->OnLink(std::string("RE:") + c.target));
        EXPECT_EQ(core.asked, std::string(c.asked).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.asked});
        EXPECT_EQ(screen->shown, std::string(c.shown).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.shown});
    }
}

// The engine is not asked for a call that no line could show: a held call keeps its line.
TEST_F(CallScreenTest, ACallIsRefusedBeforeTheEngineIsAskedWhenNoLineIsFree) {
    ConnectBob();
    EXPECT_TRUE(screen->OnLink("OH:k-c-bob"));
    core.asked.clear();
    Notify("MAKECALL", 1, "c-eve");
    EXPECT_THAT(screen->shown, ElementsAre("error 10074"));
    EXPECT_THAT(core.asked, IsEmpty());
    EXPECT_EQ(screen->Lines()[0].key, "k-c-bob");
    EXPECT_EQ(screen->Lines()[0].state, LINE_ON_HOLD);

    // Onto any line it takes the free one; with both held no call is placed at all.
    Notify("MAKECALL", 0, "c-eve");
    Event("CALLCONNECTED", std::make_unique<CallKeyEvent>(CEV_CALLCONNECTED, "k-c-eve"));
    EXPECT_TRUE(screen->OnLink("OH:k-c-eve"));
    EXPECT_EQ(screen->Lines()[1].state, LINE_ON_HOLD);
    core.asked.clear();
    screen->shown.clear();
    Notify("MAKECALL", 0, "c-bob");
    screen->OnSubmit({{"number", "9110"}});
    EXPECT_TRUE(screen->OnLink("DIAL"));
    platform::Payload conference(
        std::make_unique<std::vector<std::string>>(std::vector<std::string>{"c-bob", "c-eve"}));
    screen->OnEvent("INITIATECONFCALL", 0, 0, conference);
    EXPECT_THAT(screen->shown, ElementsAre("error 10074", "error 10074", "error 10076"));
    EXPECT_THAT(core.asked, IsEmpty());
    EXPECT_EQ(screen->Lines()[0].key, "k-c-bob");
    EXPECT_EQ(screen->Lines()[1].key, "k-c-eve");
}

// The links of the page as the program ships it, followed as the host view follows them.
TEST_F(CallScreenTest, TheShippedPageCarriesLiveDialPhoneBookAndAddFundsLinks) {
    const std::vector<std::string> links = Links();
    for (const char* link :
         {"DIAL", "DIRECTORY", "LOGS", "https://site.test/account/buycredit.aspx?a=1&b=2"}) {
        EXPECT_THAT(links, ::testing::Contains(link)) << link;
    }
    for (const char* key : {"PAD5", "PAD5", "PAD0"}) {
        EXPECT_TRUE(screen->OnLink(key));
    }
    EXPECT_TRUE(screen->OnLink("DIAL"));
    EXPECT_TRUE(screen->OnLink("DIRECTORY"));
    // The host view opens the funds page in the browser.
    EXPECT_FALSE(screen->OnLink("https://site.test/account/buycredit.aspx?a=1&b=2"));
    EXPECT_THAT(core.asked, ElementsAre("dial 550", "show PHONEBOOK"));

    // Without a page to buy credit at, Add Funds is gray.
    core.funds_page.clear();
    const std::string page = Page();
    EXPECT_NE(page.find("<span class=\"add off\""), std::string::npos);
    EXPECT_THAT(Links(), ::testing::Not(::testing::Contains(::testing::HasSubstr("buycredit"))));
}

TEST_F(CallScreenTest, RecordingFollowsTheLinksOfItsLine) {
    ConnectBob();
    EXPECT_TRUE(screen->OnLink("RC:k-c-bob"));
    EXPECT_TRUE(HasLinkStarting("PA:k-c-bob"));
    EXPECT_TRUE(screen->OnLink("PA:k-c-bob"));
    EXPECT_TRUE(HasLinkStarting("RS:k-c-bob"));
    EXPECT_TRUE(screen->OnLink("SR:k-c-bob"));
    EXPECT_TRUE(HasLinkStarting("RC:k-c-bob"));
    core.recording = true;
    EXPECT_TRUE(screen->OnLink("RC:k-c-bob"));
    EXPECT_THAT(screen->shown, ElementsAre("warning 10066"));
    EXPECT_FALSE(screen->Lines()[0].recording);
    EXPECT_TRUE(screen->OnLink("RC:no-such-key"));
    EXPECT_THAT(core.asked, ElementsAre("call c-bob", "record k-c-bob", "pause recording",
                                        "stop recording k-c-bob"));
}

// The timer alone, on a loop of the test's own.
class DurationDisplayTest : public ::testing::Test {
protected:
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessLoop loop;
    DurationDisplay timer{loop, toolkit.CreateShapeWindow(), 80, 40};
};

TEST_F(DurationDisplayTest, CountsUpPastTheHourAndKeepsEachLine) {
    EXPECT_EQ(timer.Display().Text(), "--:--:--");
    timer.Start(0);
    EXPECT_EQ(timer.Display().Text(), "--:--:--");  // only a tick changes the text
    for (int i = 0; i < 3599; ++i) {
        timer.Tick();
    }
    EXPECT_EQ(timer.Display().Text(), "00:59:59");
    timer.Tick();
    EXPECT_EQ(timer.Display().Text(), "01:00:00");

    timer.Start(1);
    timer.Tick();
    EXPECT_EQ(timer.Display().Text(), "00:00:01");
    timer.Stop(1);
    EXPECT_TRUE(timer.IsTicking());
    timer.Tick();
    EXPECT_EQ(timer.Display().Text(), "00:00:00");  // line 1 is shown, line 0 counts on
    timer.Stop(0);
    EXPECT_FALSE(timer.IsTicking());
}

TEST_F(DurationDisplayTest, CountsDownToZeroAndStops) {
    int ended = 0;
    timer.SetCountdownEnd([&] { ++ended; });
    timer.SetCountdown(0, 0, 46);
    timer.Start(0);
    timer.Tick();
    EXPECT_EQ(timer.Display().Text(), "00:00:45");
    for (int i = 1; i < 46; ++i) {
        timer.Tick();
    }
    EXPECT_EQ(timer.Display().Text(), "00:00:00");
    EXPECT_TRUE(timer.IsTicking());
    EXPECT_EQ(ended, 0);
    timer.Tick();
    EXPECT_FALSE(timer.IsTicking());
    EXPECT_EQ(timer.Display().Text(), "00:00:00");
    EXPECT_EQ(ended, 1);  // a second after zero, once
}

TEST(SegmentDisplayTest, AFullTimeScalesToTheWidthCentredAndHidesOffSegments) {
    platform::HeadlessUiToolkit toolkit;
    SegmentDisplay display(toolkit.CreateShapeWindow(), 80, 40);
    EXPECT_FALSE(display.ModifyDisplayStyle(SEG_HIDE_OFF, SEG_HIDE_OFF));
    EXPECT_EQ(display.Style(), SEG_PROPORTIONAL | SEG_SOFT);
    display.SetTransparent(true);
    display.SetText("88:88:88");
    // Six digits and two colons are 330 units: every segment, lit or not, is drawn.
    std::vector<platform::FilledOutline> painted = display.Paint();
    ASSERT_EQ(painted.size(), 6u * 7 + 2 * 3);
    // The top segment of the first digit: (5,4) at the scale 80/330, centred vertically.
    const double scale = 80.0 / 330;
    const double top = (40 - 83 * scale) / 2;
    EXPECT_EQ(painted[0].points[0],
              (platform::WindowPoint{static_cast<int>(5 * scale + 0.5),
                                     static_cast<int>(4 * scale + top + 0.5)}));
    EXPECT_EQ(painted[0].fill, 0x00FF00u);

    display.SetText("10");
    EXPECT_TRUE(display.ModifyDisplayStyle(0, SEG_HIDE_OFF));
    painted = display.Paint();
    EXPECT_EQ(painted.size(), 2u + 6);  // "1" lights two segments, "0" six
    for (const platform::FilledOutline& outline : painted) {
        EXPECT_EQ(outline.fill, 0x00FF00u);
    }
    // An unknown character takes no room; without a character nothing is drawn.
    display.SetText("x");
    EXPECT_THAT(display.Paint(), IsEmpty());
}

}  // namespace
}  // namespace torvex
