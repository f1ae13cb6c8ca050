/*
 * Drives the main view screen through events, link clicks, form submits and the Enter key, then
 * checks what comes out: the page text, the requests recorded for the page, the message boxes and
 * the calls made on the core. The fixture joins a fake core, whose settings, records and flags a
 * test sets directly, to a recording screen that builds its pages from the shipped templates. A
 * typical test fills the core, signs in, takes a step and compares a whole recorded list, so an
 * extra or misplaced entry fails just as a missing one does. Those lists grow until a test clears
 * them, so the place of each clear decides what the next comparison covers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "platform/page_model.h"
#include "presence/ui/main_view_screen.h"
#include "tests/presence/book_contacts.h"
#include "tests/presence/fake_main_view_core.h"
#include "tests/presence/recorded_main_view_screen.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

using test::FakeMainViewCore;
using test::RecordedMainViewScreen;

// Gives each test a fresh core and a screen that is not yet signed in. Tests of the contact pane
// call SignedIn() themselves, after adding the records the first page should show.
class MainViewScreenTest : public test::ShippedTemplatesTest {
protected:
    // The strings are loaded before the screen is made, so that texts such as "Offline" or
    // "Signing In..." are there for it and for the expectations that call GetString.
    void SetUp() override {
        LoadStrings();
        MakeScreen();
    }

    // Replaces the current screen, so page mode, form mode and recorded lists start over while the
    // core keeps its settings and records. A test that changes the remembered login calls this
    // again to start a screen with that setting in place.
    void MakeScreen() { screen = std::make_unique<RecordedMainViewScreen>(core, Templates()); }

    // The meaning of a and b depends on the event. For results such as LOGINCOMPLETE, a is an
    // error code and b is nonzero for success; for SHUTDOWN, b is the reason.
    void Event(const std::string& name, uint32_t a = 0, uint32_t b = 0,
               platform::Payload payload = {}) {
        screen->OnEvent(name, a, b, payload);
    }

    // Reports a sign-in with code 0 and success 1, then drops the calls, sound entries and
    // requests this caused, so that a test sees just its own steps. Boxes and the redraw count are
    // kept: a test clears the boxes itself and compares redraws with a count taken earlier.
    void SignedIn() {
        Event("LOGINCOMPLETE", 0, 1);
        core.calls.clear();
        core.sound_entries.clear();
        screen->requests.clear();
    }

    // Parses the text as it stands at the time of the call. A page model held across a later event
    // or submit still describes the old page, so take a new one after each change.
    platform::PageModel Page() const { return platform::PageModel::Parse(screen->PageText()); }
    bool Shows(std::string_view text) const {
        return screen->PageText().find(text) != std::string::npos;
    }
    // Counts plain substrings, stepping one character past each hit. A closing quote in the search
    // text matters: class="phone" does not match class="phone callable".
    std::size_t Count(std::string_view text) const {
        std::size_t count = 0;
        for (std::size_t at = screen->PageText().find(text); at != std::string::npos;
             at = screen->PageText().find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Declared before the screen, which works on this same core: members are destroyed in reverse
    // order, so the screen is gone before the core is.
    FakeMainViewCore core;
    std::unique_ptr<RecordedMainViewScreen> screen;
};

// Guards the names the screen relies on. A form, field or anchor renamed in a template would
// otherwise show up only as a submit or scroll that does nothing.
TEST_F(MainViewScreenTest, EveryTemplateTheScreenUsesIsPackedWithItsFormsAndAnchors) {
    // Each entry maps a template to its form's name followed by the fields that form must have. In
    // MAINPSTN.HTM the form and its one field share the name "pstn".
    const std::map<std::string, std::vector<std::string>> forms = {
        {"MAINSIGNIN.HTM", {"signin", "name", "password", "hidden", "remember"}},
        {"MAINPSTN.HTM", {"pstn", "pstn"}},
        {"MAINADDGROUP.HTM", {"addgroup", "group"}},
        {"MAINRENAMEGROUP.HTM", {"renamegroup", "group"}},
        {"MAINCHANGEPASSWORD.HTM", {"changepwd", "old", "new", "cnf"}},
        {"MAINADDCONTACT.HTM", {"addcontact", "did"}},
        {"MAINSENDSMS.HTM", {"sendsms", "sms"}},
        {"MAINADDSIPCONTACT.HTM", {"addsipcontact", "did"}},
        {"MAINLIVETRAFFIC.HTM", {"livetraffic", "zip"}},
        {"MAINWEATHERFORECAST.HTM", {"weatherforecast", "zip"}},
    };
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        std::string text;
        templates.GetTemplate(name, text);
        const platform::PageModel page = platform::PageModel::Parse(text);
        // An assertion that stops the test, because the field lookups below mean nothing without
        // the form.
        ASSERT_NE(page.FindForm(form[0]), nullptr);
        // Starts at 1 because entry 0 is the form itself. FindField gives 0 when there is no such
        // field.
        for (std::size_t i = 1; i < form.size(); ++i) {
            EXPECT_NE(page.FindField(form[0], form[i]), 0u) << form[i];
        }
        // The small forms are scrolled to by an anchor that bears the form's name, so it must come
        // first on the page. The sign-in and quick-dial forms are not opened that way and are
        // exempt.
        if (name != "MAINSIGNIN.HTM" && name != "MAINPSTN.HTM") {
            // Must stop the test when there are no anchors, since front() on an empty vector is
            // undefined.
            ASSERT_FALSE(page.anchors().empty());
            EXPECT_EQ(page.anchors().front(), form[0]);
        }
    }
    // These templates are checked only for being present and not empty; no form or field is looked
    // up in them.
    for (const char* name :
         {"MAINACTIVITY.HTM", "MAINCONTACTVIEW.HTM", "MAINGROUPS.HTM", "MAINCONTACTS.HTM",
          "MAINCONTACT.HTM", "MAINAUTHORIZEGROUPS.HTM", "MAINAUTHORIZECONTACT.HTM",
          "MAINPENDINGGROUPS.HTM", "MAINPENDINGCONTACT.HTM", "IAMHIDDEN.HTM", "VIEWCONTACTINFO.HTM",
          "VIEWCONTACTINFOHIDDEN.HTM"}) {
        std::string text;
        templates.GetTemplate(name, text);
        EXPECT_FALSE(text.empty()) << name;
    }
}

TEST_F(MainViewScreenTest, TheSignInFormShowsTheRememberedLogin) {
    screen->Render();
    platform::PageModel page = Page();
    EXPECT_EQ(page.Field(page.FindField("signin", "name"))->value, "");
    EXPECT_FALSE(page.Field(page.FindField("signin", "remember"))->checked);
    // Building the sign-in page records "clear 0", while building the contact pane records "clear
    // 1". With no remembered password, nothing is submitted.
    EXPECT_EQ(screen->requests, std::vector<std::string>{"clear 0"});
    EXPECT_EQ(screen->redraws, 1);
    EXPECT_TRUE(screen->CloseOnCancel() == false && screen->WantsScrollbars() == false);

    // The quote and the tag would break out of the value attribute if written raw. Reading back
    // the same text from the parsed page shows that the name was escaped. A remembered login also
    // ticks the box.
    core.settings[SettingSlot::kLastLogin] = "al\"ice<b>";
    MakeScreen();
    screen->Render();
    page = Page();
    EXPECT_EQ(page.Field(page.FindField("signin", "name"))->value, "al\"ice<b>");
    EXPECT_TRUE(page.Field(page.FindField("signin", "remember"))->checked);
    for (const char* link : {"FORGOT", "CREATE"}) {
        EXPECT_NE(std::find(page.links().begin(), page.links().end(), link), page.links().end());
    }
}

// State picture and presence text of a row, and whether it counts online, by the record.
TEST_F(MainViewScreenTest, EachContactShowsItsStateAndOnlyReachableUnblockedOnlineOnesCount) {
    // The rows show which rule wins. Blocked beats unreachable, as {2, 1, 1} reads "Blocked";
    // unreachable turns an online contact into "Offline"; and a presence of 4 shows as offline
    // too.
    struct Case {
        int32_t presence;
        uint8_t blocked;
        uint8_t unreachable;
        const char* picture;
        const char* text;
        int online;
    };
    const Case cases[] = {
        {0, 0, 0, "STATE_OFFLINE.BMP", "Offline", 0}, {1, 0, 0, "STATE_ONLINE.BMP", "Online", 1},
        {2, 0, 0, "STATE_BUSY.BMP", "Busy", 0},       {3, 0, 0, "STATE_AWAY.BMP", "Away", 0},
        {4, 0, 0, "STATE_OFFLINE.BMP", "Offline", 0}, {1, 1, 0, "STATE_BLOCKED.BMP", "Blocked", 0},
        {1, 0, 1, "STATE_OFFLINE.BMP", "Offline", 0}, {2, 1, 1, "STATE_BLOCKED.BMP", "Blocked", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + std::string(" ") + std::to_string(c.presence));
        // Starting from an empty store keeps the group at one contact, so the total after the
        // slash stays 1 in each case. SignedIn() then rebuilds the pane from the new record.
        core.store.Clear();
        core.AddGroupRecord("G1", "Friends");
        ContactRecord& contact = core.AddContactRecord("C1", "G1", "Bob", c.presence);
        contact.blocked = c.blocked;
        contact.reachability = c.unreachable;
        SignedIn();
        // The lock count must be back at zero once the pane is built, whatever the state of the
        // contact.
        EXPECT_EQ(core.locks, 0);
        EXPECT_TRUE(Shows(std::string("src=\"RES:") + c.picture + "\""));
        EXPECT_TRUE(Shows(std::string("alt=\"\"> ") + c.text));
        // The header reads online/total. An online contact gives "1/1"; a busy, away, blocked or
        // unreachable one gives "0/1", since it still belongs to the total.
        EXPECT_TRUE(Shows(std::to_string(c.online) + "/1"));
    }
}

TEST_F(MainViewScreenTest, TheContactViewListsInvitationsGroupsAndContactsInOrder) {
    core.AddRequest(core.store.received_requests, "R1", "carol");
    core.AddGroupRecord("G1", "Friends");
    core.AddGroupRecord("G2", "Work");
    core.AddGroupRecord("G3", "Empty");
    // C1 is added first but belongs to G2, so it is listed after the contacts of G1: group order
    // comes before the order in which contacts were added.
    core.AddContactRecord("C1", "G2", "Dave", 1);
    core.AddContactRecord("C2", "G1", "Bob", 1);
    core.AddContactRecord("C3", "G1", "Eve", 3);
    // No group has the id G9, so this contact has no place to be listed and its name must not
    // appear on the page.
    core.AddContactRecord("C4", "G9", "Lost", 1);
    core.AddRequest(core.store.sent_requests, "S1", "frank");
    core.telephone = true;
    core.ring_tones["Bob_login"] = "Bells & <whistles>";
    SignedIn();

    EXPECT_EQ(screen->PageMode(), MAINPAGE_CONTACTS);
    const platform::PageModel page = Page();
    // The order is quick dial, received invitations, groups with their contacts, then sent
    // invitations. The "#" link follows C2, the one contact given a ring tone.
    EXPECT_EQ(page.links(),
              (std::vector<std::string>{"DIAL", "LNUM", "AC:R1", "RJ:R1", "GR:G1", "CT:C2", "#",
                                        "CT:C3", "GR:G2", "CT:C1", "GR:G3", "DELP:S1"}));
    EXPECT_NE(page.FindField("pstn", "pstn"), 0u);
    // Friends gives "1/2" because Bob is online and Eve, with presence 3, is away. Work gives
    // "1/1" and the empty group "0/0".
    EXPECT_TRUE(Shows("1/2") && Shows("1/1") && Shows("0/0"));
    EXPECT_FALSE(Shows("Lost"));
    EXPECT_TRUE(Shows("First Second"));
    // The ring tone's name is text like any other and has to be escaped before it goes into the
    // page.
    EXPECT_TRUE(Shows("Bells &amp; &lt;whistles&gt;"));
    EXPECT_EQ(Count("RES:GroupExpand.bmp"), 3u);
    // The empty group shows only its header.
    EXPECT_EQ(Count("class=\"contacts\""), 4u);
    EXPECT_FALSE(Shows(":IMAGES:"));
    EXPECT_TRUE(Shows("/Images/Stock/stock image 0.jpg' width=88 height=67"));
    // SignedIn() cleared the earlier requests, so the single "clear 1" belongs to this Render. The
    // redraw count is taken after it, to measure the two clicks below.
    screen->Render();
    EXPECT_EQ(screen->requests, std::vector<std::string>{"clear 1"});
    const int redraws = screen->redraws;

    // Collapsing and expanding a group again.
    EXPECT_TRUE(screen->OnLink("GR:G1"));
    // A collapsed group loses its contact links but keeps its header with the count. The second
    // click takes the group out of the collapsed set again, and each click redraws once.
    EXPECT_TRUE(Shows("RES:GroupCollapse.bmp") && Shows("1/2") && !Shows("CT:C2"));
    EXPECT_TRUE(screen->OnLink("GR:G1"));
    EXPECT_TRUE(screen->CollapsedGroups().empty());
    EXPECT_TRUE(Shows("CT:C2"));
    EXPECT_EQ(screen->redraws, redraws + 2);
}

// Phone contacts list in their group after the contacts, each callable while its account is
// registered, each with a Delete; those whose group is gone show under "Other". A telephone has
// no presence: its mark says only whether it can be called.
TEST_F(MainViewScreenTest, PhoneContactsListInTheirGroupWithCallAndDelete) {
    core.AddGroupRecord("G1", "Friends");
    core.AddGroupRecord("G2", "Other");
    core.AddContactRecord("C1", "G1", "Bob", 1);
    // Account 7 is registered and account 8 is not, so S1 and S3 can be called while S2 cannot.
    test::AddProviderAccount(core.store, "7", kProviderRegistered);
    test::AddProviderAccount(core.store, "8", 1);
    core.book.Write().StoreSipContact("7", "S1", "G2", "farend");
    core.book.Write().StoreSipContact("8", "S2", "G2", "<later>");
    core.book.Write().StoreSipContact("7", "S3", "G9", "lost");
    SignedIn();
    // A callable phone contact has two call links and a delete link, and S2 has the delete link
    // alone. S3 names the unknown group G9, so it falls under a group with an empty id, "GR:".
    EXPECT_EQ(Page().links(),
              (std::vector<std::string>{"GR:G1", "CT:C1", "GR:G2", "SIPCALL:S1", "SIPCALL:S1",
                                        "SIPDEL:S1", "SIPDEL:S2", "GR:", "SIPCALL:S3", "SIPCALL:S3",
                                        "SIPDEL:S3", "ADDSIP"}));
    // Callable phone contacts count in the header as online ones do: in G2, S1 is callable and S2
    // is not, which gives "1/2".
    EXPECT_TRUE(Shows("1/2") && Shows("1/1"));
    EXPECT_TRUE(Shows("&lt;later&gt;") && !Shows("<later>"));
    EXPECT_EQ(Count("STATE_"), 2u);  // bob's row and his card
    EXPECT_EQ(Count("<span class=\"phone callable\""), 2u);
    // The one plain phone mark is S2's. The two callable ones above carry a second class and do
    // not match this text.
    EXPECT_EQ(Count("<span class=\"phone\""), 1u);

    EXPECT_TRUE(screen->OnLink("SIPCALL:S1"));
    // Answering No asks the question but deletes nothing; the same link answered with Yes then
    // makes the delete call.
    screen->answer = platform::kAnswerNo;
    EXPECT_TRUE(screen->OnLink("SIPDEL:S2"));
    screen->answer = platform::kAnswerYes;
    EXPECT_TRUE(screen->OnLink("SIPDEL:S2"));
    // No phone contact has the id S9. The link still counts as handled, but there is no question
    // and no call, which is why two boxes are expected and not three. The box shows the name
    // unescaped, as it is not markup.
    EXPECT_TRUE(screen->OnLink("SIPDEL:S9"));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"call S1", "delete phone contact S2"}));
    EXPECT_EQ(screen->boxes, std::vector<std::string>(2, "ask " + GetString(10143, "<later>")));
}

// The form adds a phone contact through the user's account; an address the provider could not
// be called with is refused and the form stays.
TEST_F(MainViewScreenTest, TheAddPhoneContactFormAddsThroughTheAccount) {
    core.AddGroupRecord("G2", "Other");
    SignedIn();
    // The link to the form is offered only when there is a provider account to add through. State
    // 0 is enough, so the account need not be registered.
    EXPECT_FALSE(Shows("ADDSIP"));
    test::AddProviderAccount(core.store, "7", 0);
    Event("REFRESHCONTACTVIEW");
    EXPECT_TRUE(screen->OnLink("ADDSIP"));
    EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_SIP_CONTACT);
    EXPECT_NE(Page().FindField("addsipcontact", "did"), 0u);
    // An empty address, a blank, an at sign and an ampersand are each refused. The form stays open
    // for another try and one error box is added each time.
    for (const char* refused : {"", "far end", "far@end.test", "a&b"}) {
        screen->OnSubmit({{"did", refused}, {"submit", "Add"}});
        EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_SIP_CONTACT) << refused;
    }
    EXPECT_EQ(screen->boxes, std::vector<std::string>(4, "error 10084"));
    screen->OnSubmit({{"did", "5551234"}, {"submit", "Add"}});
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
    screen->OnLink("ADDSIP");
    // A submit value of " cancel " closes the form although the address would be accepted, so the
    // final list holds just the one add call.
    screen->OnSubmit({{"did", "farend"}, {"submit", " cancel "}});
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
    EXPECT_EQ(core.calls, std::vector<std::string>{"add phone contact 5551234 through 7"});
}

TEST_F(MainViewScreenTest, NoGroupsLeavesOnlyTheInvitations) {
    core.AddRequest(core.store.sent_requests, "S1", "frank");
    SignedIn();
    // Without groups, a telephone or provider accounts, the withdraw link of the sent invitation
    // is the one link on the page.
    EXPECT_EQ(Page().links(), std::vector<std::string>{"DELP:S1"});
    EXPECT_FALSE(Shows("class=\"banner\""));
}

// The user's own hidden state overrides the picture of each row and the online count, but not the
// stored presence of the contacts.
TEST_F(MainViewScreenTest, WhileHiddenEveryRowIsHiddenNoneCountsAndTheBannerShows) {
    core.AddGroupRecord("G1", "Friends");
    core.AddContactRecord("C1", "G1", "Bob", 1);
    core.AddContactRecord("C2", "G1", "Eve", 2).blocked = 1;
    core.hidden = true;
    SignedIn();
    EXPECT_EQ(Count("src=\"RES:STATE_HIDDEN.BMP\""), 4u);  // row and tooltip of each
    // Bob would count as online if the user were not hidden, so "0/2" shows that hiding alone
    // takes him out of the count.
    EXPECT_TRUE(Shows("0/2"));
    EXPECT_TRUE(Shows("class=\"banner\""));
    EXPECT_TRUE(Shows("the contact sees you offline"));
    // The presence text stays the contact's.
    EXPECT_TRUE(Shows("alt=\"\"> Online") && Shows("alt=\"\"> Blocked"));
}

TEST_F(MainViewScreenTest, NamesAndLoginsShowAsTypedNeverAsMarkup) {
    core.AddGroupRecord("G\"1", "<b>x</b> & 'co'");
    ContactRecord& contact = core.AddContactRecord("C\"1", "G\"1", "<b>x</b>", 1);
    contact.login_id = "a\"b";
    // Filling ids into the template would replace this text if it were inserted as it is. Its
    // colons are written as character references, so it no longer reads as a placeholder.
    contact.first_name = ":CID:";
    contact.picture_path = "/p/it's.jpg";
    core.AddRequest(core.store.received_requests, "R\"1", "<i>r</i>");
    SignedIn();
    EXPECT_FALSE(Shows("<b>x</b>"));
    EXPECT_FALSE(Shows("<i>r</i>"));
    EXPECT_TRUE(Shows("&lt;b&gt;x&lt;/b&gt;"));
    const platform::PageModel page = Page();
    // The links carry the ids as they are.
    EXPECT_EQ(page.links(), (std::vector<std::string>{"AC:R\"1", "RJ:R\"1", "GR:G\"1", "CT:C\"1"}));
    // A name that reads like a placeholder stays that name.
    EXPECT_TRUE(Shows("&#58;CID&#58; Last"));
    // The path sits in a single-quoted attribute, so the apostrophe has to be escaped or it would
    // end the attribute early.
    EXPECT_TRUE(Shows("src='/p/it&#39;s.jpg'"));
}

TEST_F(MainViewScreenTest, TheRememberedSignInSubmitsItselfOnceWithTheRememberedPassword) {
    core.settings[SettingSlot::kLastLogin] = "alice";
    // With both a login and a password remembered, the first page asks to submit its own form
    // right after it is built.
    core.settings[SettingSlot::kRememberedPassword] = "0123456789abcdef0123456789abcdef";
    MakeScreen();
    screen->Render();
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"clear 0", "submit signin"}));

    // The page's form comes back with a typed password; the remembered one goes instead.
    screen->OnSubmit({{"name", "alice"}, {"password", "typed"}, {"remember", "1"}});
    EXPECT_TRUE(screen->AutoSignInUsed());
    // The last word of the sign-in call tells the two cases apart: false with the remembered
    // password, true with a typed one. As "remember" is present, the login is saved again.
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"save LOGIN=alice", "sign-in state 1",
                                        "sign in alice 0123456789abcdef0123456789abcdef false"}));
    EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNING_IN);
    EXPECT_TRUE(Shows("Signing In..."));

    // It failed: the form is back and does not submit again; the typed password goes now.
    screen->requests.clear();
    core.calls.clear();
    // A code of 0 does not make a success when the second value is 0, so the screen goes back to
    // the form. A further "submit signin" here would start a loop of failing sign-ins.
    Event("LOGINCOMPLETE", 0, 0);
    EXPECT_EQ(screen->requests, std::vector<std::string>{"clear 0"});
    screen->OnSubmit({{"name", "alice"}, {"password", "typed"}, {"hidden", ""}});
    // Without the "remember" field, both the saved login and the saved password are emptied before
    // the sign-in goes out.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"save LOGIN=", "save AUTOL=", "sign-in state 1",
                                                    "sign in alice typed true"}));
    EXPECT_EQ(screen->RememberedLogin(), "");
}

TEST_F(MainViewScreenTest, ASignInWithoutLoginOrPasswordDoesNothingAndEnterSubmitsOnlyThere) {
    // An empty password and a missing name are treated alike: no call, and the form stays.
    screen->OnSubmit({{"name", "alice"}, {"password", ""}});
    screen->OnSubmit({{"password", "secret"}});
    EXPECT_TRUE(core.calls.empty());
    EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNIN);
    screen->OnEnterKey();
    EXPECT_EQ(screen->requests, std::vector<std::string>{"submit signin"});
    // On the contact pane Enter submits nothing. SignedIn() cleared the earlier "submit signin",
    // so the list must stay empty.
    SignedIn();
    screen->OnEnterKey();
    EXPECT_TRUE(screen->requests.empty());
}

TEST_F(MainViewScreenTest, SignInOutcomesAndTheSoundsOfASuccessfulOne) {
    struct Case {
        uint32_t code;
        uint32_t ok;
        std::vector<std::string> boxes;
    };
    // Success needs both code 0 and a nonzero ok, as {999, 1} still fails. Codes 600, 10000 and 3
    // are treated specially: 600 shows no box at all, while 500 and 999 share the general error.
    const Case failures[] = {
        {600, 0, {}},
        {999, 1, {"error 10079"}},
        {500, 0, {"error 10079"}},
        {10000, 0, {"error 10080"}},
        {3, 0, {"error 10081"}},
        // Given up at its deadline, by what it was waiting for.
        {10002, 0, {"error 10393"}},
        {10003, 0, {"error 10394"}},
        {10004, 0, {"error 10395"}},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.code);
        screen->boxes.clear();
        Event("LOGINCOMPLETE", c.code, c.ok);
        EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNIN);
        EXPECT_EQ(screen->boxes, c.boxes);
        // The calls are not cleared in the loop, so this holds for the failures so far: a failed
        // sign-in makes no call on the core.
        EXPECT_TRUE(core.calls.empty());
    }

    // Sent as a bare event and not through SignedIn(), which would clear the calls and sound
    // entries checked here.
    Event("LOGINCOMPLETE", 0, 1);
    EXPECT_EQ(screen->PageMode(), MAINPAGE_CONTACTS);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"notify peers 1", "sign-in state 2"}));
    // The expected entries are 0 to 4 and then 13000 to 13019, 25 in all and in that order.
    std::vector<int32_t> entries = {0, 1, 2, 3, 4};
    for (int k = 0; k < 20; ++k) {
        entries.push_back(13000 + k);
    }
    EXPECT_EQ(core.sound_entries, entries);
}

TEST_F(MainViewScreenTest, ResultsOfRequestsAreReportedInBoxes) {
    SignedIn();
    struct Case {
        const char* name;
        uint32_t a;
        uint32_t b;
        std::vector<std::string> boxes;
        int redraws;
    };
    // For a password change, a nonzero code is an error even when the second value reports
    // success. Adding a contact successfully shows no box but redraws. The last row differs only
    // in case and is ignored, so event names must match exactly.
    const Case cases[] = {
        {"CHANGEPASSWORD", 1, 1, {"error 10082"}, 0},
        {"CHANGEPASSWORD", 0, 0, {"error 10083"}, 0},
        {"CHANGEPASSWORD", 0, 1, {"info 10136"}, 0},
        {"ADDSIPCONTACT", 0, 0, {"error 10084"}, 0},
        {"ADDSIPCONTACT", 0, 1, {}, 1},
        {"ADDCONTACT", 0, 0, {"error 10085"}, 0},
        {"ADDCONTACT", 0, 1, {}, 1},
        {"SENDSMS", 0, 0, {"error 10086"}, 0},
        {"SENDSMS", 0, 1, {"info 10392"}, 0},
        {"NOTIFYHIDDEN", 0, 0, {}, 0},
        {"REFRESHCONTACTVIEW", 0, 0, {}, 1},
        {"FROMHIDDEN", 0, 0, {}, 1},
        {"CUSTOMPICTURENOTIFY", 0, 0, {}, 1},
        {"MAINVIEWPSTNBALANCE", 0, 0, {}, 1},
        {"Refreshcontactview", 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.a) + std::to_string(c.b));
        screen->boxes.clear();
        // The redraw count is never reset, so each case measures the difference. No telephone is
        // set here, so refreshes build the pane at once instead of reading the quick-dial box
        // first.
        const int before = screen->redraws;
        Event(c.name, c.a, c.b);
        EXPECT_EQ(screen->boxes, c.boxes);
        EXPECT_EQ(screen->redraws - before, c.redraws);
    }
    // The same event with hidden off redrew nothing in the table above; with it on, the pane is
    // built again with the banner.
    core.hidden = true;
    Event("NOTIFYHIDDEN");
    EXPECT_TRUE(Shows("class=\"banner\""));
}

TEST_F(MainViewScreenTest, MenuNotificationsOpenTheirFormAndScrollToIt) {
    SignedIn();
    // Each event is paired with the form mode it sets and the form's name, which is also the
    // anchor to scroll to.
    const std::map<std::string, std::pair<uint32_t, std::string>> actions = {
        {"ACTIONADDGROUP", {MAINFORM_ADD_GROUP, "addgroup"}},
        {"ACTIONCHANGEPASWD", {MAINFORM_CHANGE_PASSWORD, "changepwd"}},
        {"ACTIONADDCONTACT", {MAINFORM_ADD_CONTACT, "addcontact"}},
        {"LIVETRAFFIC", {MAINFORM_LIVE_TRAFFIC, "livetraffic"}},
        {"WEATHERFORECAST", {MAINFORM_WEATHER_FORECAST, "weatherforecast"}},
    };
    for (const auto& [name, form] : actions) {
        SCOPED_TRACE(name);
        screen->requests.clear();
        Event(name);
        EXPECT_EQ(screen->FormMode(), form.first);
        EXPECT_NE(Page().FindForm(form.second), nullptr);
        // The anchor is asked for twice, after the page is cleared. The whole list is compared, so
        // both requests and their order count.
        EXPECT_EQ(screen->requests, (std::vector<std::string>{"clear 1", "anchor " + form.second,
                                                              "anchor " + form.second}));
    }

    // The SMS form names its contact; an unknown CID opens nothing.
    core.AddGroupRecord("G1", "Friends");
    core.AddContactRecord("C1", "G1", "Bob", 1);
    // The loop leaves the last form open. Closing it first lets the next check show that the
    // unknown contact opened nothing.
    screen->SetFormMode(MAINFORM_NONE);
    Event("ACTIONSENDSMS", 0, 0, platform::Payload(DuplicateString("C9")));
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
    Event("ACTIONSENDSMS", 0, 0, platform::Payload(DuplicateString("C1")));
    EXPECT_EQ(screen->FormMode(), MAINFORM_SEND_SMS);
    EXPECT_TRUE(Shows("Message to Bob Last"));
    screen->OnSubmit({{"sms", "hello"}, {"submit", "Send"}});
    // The submit carries only the text; the screen remembers the contact from the event that
    // opened the form.
    EXPECT_EQ(core.calls.back(), "sms C1 hello");
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
}

TEST_F(MainViewScreenTest, SignOutAndTheEndOfASessionReturnToTheSignInForm) {
    core.AddGroupRecord("G1", "Friends");
    SignedIn();
    screen->OnLink("GR:G1");
    Event("ACTIONADDGROUP");
    Event("SIGNOUT");
    // Signing out closes the open form at once, but the sign-in page waits for SIGNOUTCOMPLETE.
    EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNING_OUT);
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
    EXPECT_TRUE(Shows("Signing Out..."));
    EXPECT_EQ(core.calls, std::vector<std::string>{"sign out"});
    Event("SIGNOUTCOMPLETE");
    EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNIN);

    // The reason picks the box: 0 and 1 have a warning each and 2 ends the session silently. All
    // three return to the sign-in page and close the open form.
    for (const auto& [reason, boxes] : std::vector<std::pair<uint32_t, std::vector<std::string>>>{
             {0, {"warning 10087"}}, {1, {"warning 10088"}}, {2, {}}}) {
        SignedIn();
        Event("ACTIONADDCONTACT");
        screen->boxes.clear();
        Event("SHUTDOWN", 0, reason);
        EXPECT_EQ(screen->PageMode(), MAINPAGE_SIGNIN);
        EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
        EXPECT_EQ(screen->boxes, boxes);
    }
    SignedIn();
    // The group was collapsed once, in the first session. It is still collapsed here, so neither
    // signing out nor a shutdown resets that choice.
    EXPECT_TRUE(Shows("RES:GroupCollapse.bmp"));
}

TEST_F(MainViewScreenTest, LinksActOnTheirWordAndOthersGoToTheBrowser) {
    core.AddGroupRecord("G1", "Friends");
    core.AddRequest(core.store.sent_requests, "S1", "frank");
    SignedIn();
    EXPECT_TRUE(screen->OnLink("FORGOT"));
    EXPECT_TRUE(screen->OnLink("CREATE"));
    EXPECT_TRUE(screen->OnLink("AC:R1"));
    // What follows the colon is passed on unchanged, so the blank stays and the call reads "reject
    // R2" with two spaces. Neither id is in the store, and the calls are made all the same.
    EXPECT_TRUE(screen->OnLink("RJ: R2"));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"open https://site.test/forgotpassword.aspx",
                                                    "open https://site.test/register.aspx",
                                                    "accept R1", "reject  R2"}));
    // False leaves the link to the browser. Words match whole and by case, so "DIALX", "dial" and
    // "Ct:C1" are not the screen's own, and "LNUM" is not handled although the page carries it.
    for (const char* other :
         {"DIALX", "dial", "LNUM", "http://example.test/", "mailto:a@b.test", "Ct:C1", ""}) {
        EXPECT_FALSE(screen->OnLink(other)) << other;
    }

    Event("ACTIONADDGROUP");
    screen->requests.clear();
    // The click knows no number. It closes the open form and asks the page to submit the
    // quick-dial form; the number arrives in the OnSubmit below.
    EXPECT_TRUE(screen->OnLink("DIAL"));
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
    // The page is built anew only once the box's number has come.
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"submit pstn"}));
    core.calls.clear();
    screen->OnSubmit({{"pstn", "5551234"}});
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"submit pstn", "clear 1"}));
    // An empty number dials nothing, so the expected calls are those of the first submit alone.
    screen->OnSubmit({{"pstn", ""}});
    EXPECT_EQ(core.calls, (std::vector<std::string>{"show CALL", "notify CALLPSTN 0 5551234"}));
    // Enter in the box sends its form unasked, as Call does.
    core.calls.clear();
    screen->OnSubmit({{"pstn", "5550123"}, {"submit", "Call"}});
    EXPECT_EQ(core.calls, (std::vector<std::string>{"show CALL", "notify CALLPSTN 0 5550123"}));

    // Withdrawing an invitation asks first; one no longer listed asks about an empty name.
    core.calls.clear();
    screen->answer = platform::kAnswerNo;
    EXPECT_TRUE(screen->OnLink("DELP:S1"));
    screen->answer = platform::kAnswerYes;
    // Unlike deleting an unknown phone contact, this still asks, and Yes still cancels the request
    // by its id. The No before it made no call.
    EXPECT_TRUE(screen->OnLink("DELP:S9"));
    EXPECT_EQ(screen->boxes,
              (std::vector<std::string>{"ask Do you wish to delete \"frank\" from your Pending "
                                        "Invitations",
                                        "ask Do you wish to delete \"\" from your Pending "
                                        "Invitations"}));
    EXPECT_EQ(core.calls, std::vector<std::string>{"cancel request S9"});
}

// The contact pane built anew for what changed outside it (the credit's answer, a contact's
// presence) while the user types in the quick-dial box: the box is read first, and the pane
// built with its number, the keyboard left in it; a build for the user's own step starts empty.
TEST_F(MainViewScreenTest, APaneBuiltAnewUnderTheTypingKeepsTheQuickDialNumberAndTheKeyboard) {
    core.AddGroupRecord("G1", "Friends");
    core.telephone = true;
    SignedIn();
    // Cuts out the input tag of the box. The name followed by maxlength finds the field and not
    // the form of the same name, and the backward search finds where its tag begins.
    const auto box = [&] {
        const std::string& text = screen->PageText();
        const std::size_t field = text.rfind("<input", text.find("name=\"pstn\" maxlength"));
        return text.substr(field, text.find('>', field) - field);
    };
    const auto number = [&] {
        const platform::PageModel page = Page();
        return page.Field(page.FindField("pstn", "pstn"))->value;
    };

    for (const char* change :
         {"MAINVIEWPSTNBALANCE", "REFRESHCONTACTVIEW", "CUSTOMPICTURENOTIFY"}) {
        SCOPED_TRACE(change);
        const int redraws = screen->redraws;
        Event(change);
        // The event only asks for the box's content. The redraw count stays the same until
        // OnSubmit brings the number.
        EXPECT_EQ(screen->requests, std::vector<std::string>{"submit pstn"});
        EXPECT_EQ(screen->redraws, redraws) << "built before the box was read";
        screen->requests.clear();
        // This carries the same fields as a real press of Call, but while a read is pending it is
        // taken as the answer to the read. The number goes back into the box and nothing is
        // dialled.
        screen->OnSubmit({{"pstn", "555<b>"}, {"submit", "Call"}});
        EXPECT_EQ(number(), "555<b>");
        EXPECT_NE(box().find("autofocus"), std::string::npos) << box();
        EXPECT_TRUE(core.calls.empty()) << "a read box dials nothing";
        screen->requests.clear();
    }
    // An empty box does not take the keyboard.
    Event("REFRESHCONTACTVIEW");
    screen->OnSubmit({{"pstn", ""}});
    EXPECT_EQ(box().find("autofocus"), std::string::npos) << box();
    // Too long a number is cut to what the box takes.
    Event("REFRESHCONTACTVIEW");
    // The 40 digits come back as 25.
    screen->OnSubmit({{"pstn", std::string(40, '5')}});
    EXPECT_EQ(number(), std::string(25, '5'));
    // A small form that is open keeps the keyboard.
    Event("ACTIONADDGROUP");
    EXPECT_EQ(number(), "") << "a build for the user's own step showed an earlier number";
    Event("REFRESHCONTACTVIEW");
    screen->OnSubmit({{"pstn", "555"}});
    EXPECT_EQ(number(), "555");
    EXPECT_EQ(box().find("autofocus"), std::string::npos) << box();

    // A read that comes after the sign-out keeps nothing for the next session.
    Event("REFRESHCONTACTVIEW");
    Event("SIGNOUT");
    screen->OnSubmit({{"pstn", "777"}});
    Event("SIGNOUTCOMPLETE");
    SignedIn();
    EXPECT_EQ(number(), "");

    // Without a telephone account there is no box to read: the pane is built at once.
    core.telephone = false;
    // The first refresh and its answer replace the pane that was built with a telephone. The
    // second one then starts from a pane without the box, and is built with no submit in between.
    Event("REFRESHCONTACTVIEW");
    screen->OnSubmit({{"pstn", ""}});
    screen->requests.clear();
    const int redraws = screen->redraws;
    Event("REFRESHCONTACTVIEW");
    EXPECT_EQ(screen->requests, std::vector<std::string>{"clear 1"});
    EXPECT_EQ(screen->redraws, redraws + 1);
}

// What a click on a contact does, by the "When I click on a contact" setting and the contact.
TEST_F(MainViewScreenTest, AContactClickChatsOrCallsAsTheSettingSays) {
    core.AddGroupRecord("G1", "Friends");
    core.AddContactRecord("ON", "G1", "On", 1);
    core.AddContactRecord("BUSY", "G1", "Busy", 2);
    core.AddContactRecord("OFF", "G1", "Off", 0);
    core.AddContactRecord("BLOCKED", "G1", "Blocked", 1).blocked = 1;
    core.AddContactRecord("FAR", "G1", "Far", 1).reachability = 1;
    SignedIn();
    struct Case {
        const char* setting;
        const char* cid;
        bool hidden;
        std::vector<std::string> calls;
    };
    // The setting is read as a leading number: " +0x" and an empty text act as 0, " 1z" as 1. With
    // 0 a chat opens even for an offline or unreachable contact, but not a blocked one. With 1 a
    // call needs a contact that is reachable, unblocked and not offline, and a user who is not
    // hidden. With 2 nothing happens.
    const Case cases[] = {
        {"0", "OFF", false, {"chat OFF"}},
        {"", "FAR", false, {"chat FAR"}},
        {" +0x", "ON", false, {"chat ON"}},
        {"0", "BLOCKED", false, {}},
        {"1", "BUSY", false, {"call BUSY"}},
        {" 1z", "ON", false, {"call ON"}},
        {"1", "OFF", false, {}},
        {"1", "ON", true, {}},
        {"1", "FAR", false, {}},
        {"1", "BLOCKED", false, {}},
        {"2", "ON", false, {}},
        {"0", "NONE", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.cid);
        core.calls.clear();
        core.settings[SettingSlot::kContactClick] = c.setting;
        core.hidden = c.hidden;
        EXPECT_TRUE(screen->OnLink(std::string("CT:") + c.cid));
        EXPECT_EQ(core.calls, c.calls);
        // Checked on each path, including those that end without a call, such as a blocked or
        // unknown contact.
        EXPECT_EQ(core.locks, 0);
    }
}

TEST_F(MainViewScreenTest, ThePasswordFormChecksBlanksBeforeLengthsAndLengthsBeforeTheMatch) {
    SignedIn();
    struct Case {
        const char* old_password;
        const char* new_password;
        const char* confirmed;
        const char* box;
    };
    // Each row breaks the rule it is named for and often a later one too, which fixes the order.
    // Row two has an empty confirmation beside an old password with a space and gets the error for
    // empty fields. "abcde" is too short at five characters, while "secret1" passes with seven.
    // "Secret2" against "secret2" shows that the match is by case, and the tab in the last row is
    // accepted.
    const Case cases[] = {
        {"", "secret2", "secret2", "error 10091"},
        {"a b", "abc", "", "error 10091"},
        {"a b", "abc", "abc", "warning 10092"},
        {"secret1", "new pw1", "new pw1", "warning 10093"},
        {"secret1", "secret2", "secret 2", "warning 10094"},
        {"abcde", "fghij", "fghij", "warning 10095"},
        {"secret1", "Secret2", "secret2", "error 10096"},
        {"sec\tret", "secret2", "secret2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_password + std::string("|") + c.new_password + "|" + c.confirmed);
        // Opens the form anew for each row. The boxes and calls are cleared after this, so that
        // they belong to the submit alone.
        Event("ACTIONCHANGEPASWD");
        screen->boxes.clear();
        core.calls.clear();
        screen->OnSubmit({{"old", c.old_password},
                          {"new", c.new_password},
                          {"cnf", c.confirmed},
                          {"submit", "Change"}});
        if (c.box) {
            EXPECT_EQ(screen->boxes, std::vector<std::string>{c.box});
            EXPECT_EQ(screen->FormMode(), MAINFORM_CHANGE_PASSWORD);
            EXPECT_TRUE(core.calls.empty());
        } else {
            EXPECT_TRUE(screen->boxes.empty());
            EXPECT_EQ(core.calls, std::vector<std::string>{"change password sec\tret secret2"});
            EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
        }
    }
}

TEST_F(MainViewScreenTest, AddContactReportsEachRefusalAndKeepsTheForm) {
    SignedIn();
    // Each refusal code from the core has its own box, and none of them closes the form.
    const std::map<int32_t, std::string> refusals = {
        {-1, "error 10098"}, {-2, "error 10099"}, {-3, "error 10100"}, {-4, "error 10101"}};
    for (const auto& [code, box] : refusals) {
        Event("ACTIONADDCONTACT");
        screen->boxes.clear();
        core.contact_check = code;
        screen->OnSubmit({{"did", "alice"}, {"submit", "Add Contact"}});
        EXPECT_EQ(screen->boxes, std::vector<std::string>{box});
        EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_CONTACT);
    }
    screen->boxes.clear();
    // The core would still answer -4 here, yet the box is 10097 and not 10101: an empty name is
    // refused before the core's answer counts.
    screen->OnSubmit({{"did", ""}});
    EXPECT_EQ(screen->boxes, std::vector<std::string>{"error 10097"});
    core.contact_check = 0;
    core.calls.clear();
    // There is no "submit" field in this one, and the contact is still added. The core is asked to
    // check the name before it is told to add it.
    screen->OnSubmit({{"did", "carol"}});
    EXPECT_EQ(core.calls, (std::vector<std::string>{"check contact carol", "add contact carol"}));
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
}

TEST_F(MainViewScreenTest, CancelInAnyCaseWithBlanksClosesEveryForm) {
    SignedIn();
    for (const char* value : {"CANCEL", "cancel", " \tCaNcEl\r ", "Cancel now"}) {
        SCOPED_TRACE(value);
        // Blanks, tabs and line ends around the word are ignored and so is case, but the rest must
        // be exactly "cancel". "Cancel now" counts as an ordinary submit.
        const bool cancels = std::string(value) != "Cancel now";
        screen->SetRenameGroupName("Old");
        Event("ACTIONADDGROUP");
        // Puts the rename form in place of the one the event opened. Its empty name makes the two
        // outcomes differ: a cancel closes without a box, a real submit shows error 10089.
        screen->SetFormMode(MAINFORM_RENAME_GROUP);
        core.calls.clear();
        screen->boxes.clear();
        screen->OnSubmit({{"group", ""}, {"submit", value}});
        EXPECT_EQ(screen->FormMode(), cancels ? MAINFORM_NONE : MAINFORM_RENAME_GROUP);
        EXPECT_EQ(screen->boxes,
                  cancels ? std::vector<std::string>{} : std::vector<std::string>{"error 10089"});
    }
}

TEST_F(MainViewScreenTest, GroupFormsCheckNamesAndTheLimit) {
    SignedIn();
    Event("ACTIONADDGROUP");
    // A check result of 1 means the name is taken and the box names the group; 2 means the limit
    // is reached. Both leave the form open, so the second submit needs no new event.
    core.group_check = 1;
    screen->OnSubmit({{"group", "Work"}});
    core.group_check = 2;
    screen->OnSubmit({{"group", "More"}});
    EXPECT_EQ(screen->boxes,
              (std::vector<std::string>{"error Group \"Work\" - Already Exists", "error 10090"}));
    EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_GROUP);
    core.group_check = 0;
    screen->OnSubmit({{"group", "work"}});
    EXPECT_EQ(core.calls.back(), "add group work");
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);

    // A rename shows the present name; at the group limit it says why and stays open.
    screen->SetRenameGroupName("Fr\"iends");
    screen->SetFormMode(MAINFORM_RENAME_GROUP);
    // The page has to be built explicitly here, because the form was set directly and not opened
    // by an event.
    screen->Render();
    const platform::PageModel page = Page();
    EXPECT_EQ(page.Field(page.FindField("renamegroup", "group"))->value, "Fr\"iends");
    screen->boxes.clear();
    core.group_check = 2;
    screen->OnSubmit({{"group", "Mates"}});
    EXPECT_EQ(screen->boxes, std::vector<std::string>{"error 10090"});
    EXPECT_EQ(screen->FormMode(), MAINFORM_RENAME_GROUP);
    core.group_check = 0;
    screen->OnSubmit({{"group", "Mates"}});
    // The old name in the call is the one set before the form opened; the submit carries only the
    // new one.
    EXPECT_EQ(core.calls.back(), "rename group Fr\"iends to Mates");
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
}

TEST_F(MainViewScreenTest, TrafficAndWeatherOpenTheirPagesForTheZipCode) {
    SignedIn();
    Event("LIVETRAFFIC");
    // An empty zip code opens nothing and keeps the form, so the next submit can go to it without
    // another event.
    screen->OnSubmit({{"zip", ""}});
    EXPECT_EQ(screen->FormMode(), MAINFORM_LIVE_TRAFFIC);
    screen->OnSubmit({{"zip", "94105"}});
    Event("WEATHERFORECAST");
    screen->OnSubmit({{"zip", "10001"}});
    Event("LIVETRAFFIC");
    // Raw, the ampersand would start another query parameter. It is sent as %26 and the equals
    // sign as %3d, so the whole text stays the value of csz.
    screen->OnSubmit({{"zip", "1&x=2"}});
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"open https://maps.test/maps_result?trf=1&csz=94105",
                                        "open https://weather.test/weather/tenday/10001"
                                        "?from=36hr_topnav_undeclared",
                                        "open https://maps.test/maps_result?trf=1&csz=1%26x%3d2"}));
    EXPECT_EQ(screen->FormMode(), MAINFORM_NONE);
}

}  // namespace
}  // namespace torvex
