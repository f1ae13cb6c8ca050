// The other networks' screen: its pages by the network's state, the contact list with each
// network's status codes, the forms and their refusals, the links and the menus per network.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "im/im_network_event.h"
#include "im/ui/im_display_screen.h"
#include "tests/im/fake_im_display_core.h"

namespace torvex {
namespace {

using test::FakeImDisplayCore;

// Templates that show each placeholder's value between markers.
const std::map<std::string, std::string> kTemplates = {
    {"IMSIGNIN.HTM", "signin[:IMID:|:PASSWORD:|:REMEMBER:] :SERVICE: :SERVICE:"},
    {"IMACTIVITY.HTM", "activity[:ACTION:] :SERVICE:"},
    {"IMCONTACTVIEW.HTM",
     "view[:NAME:|:PRESENCE:|:PINWORDS:]{:CONTACTVIEW:}form{:FORM:}search{:SEARCH:}"},
    {"IMAUTHORIZATIONS.HTM", "Invitations;"},
    {"IMAUTHORIZECONTACT.HTM", "inv(:ID:)"},
    {"IMCONTACTS.HTM", "<:CONTACT:>"},
    {"IMCONTACT.HTM", "row(:CID:|:STATE:|:PTEXT:|:CNAME:|:CUSTOM:)"},
    {"IMGROUPS.HTM", "group(:GID:|:GNAME:|:ONLINE:/:TOTAL:|:COLLAPSE:)"},
    {"IMPENDINGCONTACT.HTM", "pend(:ID:)"},
    {"MAINPENDINGGROUPS.HTM", "Pending;"},
    {"IMADDGROUP.HTM", "addgroup"},
    {"IMRENAMEGROUP.HTM", "rename(:NAME:)"},
    {"IMADDCONTACT.HTM", "addcontact"},
    {"IMADDCONTACTGROUP.HTM", "addcontactgroup(:GROUPSELECT:|:GROUPSELECT2:)"},
    {"IMADDCONTACTGROUPSELECT.HTM", "select(:GENTRY:)"},
};

// The screen with what it asks of its host view recorded instead of done.
class RecordedImDisplayScreen : public ImDisplayScreen {
public:
    // Hands the base class a template loader backed by kTemplates, so the page texts the tests
    // compare are built from these short templates.
    explicit RecordedImDisplayScreen(ImDisplayCore& core)
        : ImDisplayScreen(core, [](std::string_view name, std::string& out) {
              // The map compares std::string keys, so the view has to be turned into a std::string
              // before the lookup.
              const auto found = kTemplates.find(std::string(name));
              // A name missing from kTemplates gives an empty text, not a failure. A test that
              // needs a further template must add it there, or that part of the page is simply
              // blank.
              out = found != kTemplates.end() ? found->second : "";
          }) {}

    // Counts only. The page text a test reads comes from the screen's own building of it, so a
    // redraw here changes nothing that PageText returns.
    void Redraw() override { ++redraws; }
    void ClearPage(uint8_t flag) override { requests.push_back("clear " + std::to_string(flag)); }
    void GotoAnchor(const std::string& name) override { requests.push_back("anchor " + name); }
    void SubmitForm(const std::string& name) override { requests.push_back("submit " + name); }
    void ShowError(int32_t id) override { boxes.push_back("error " + std::to_string(id)); }
    void ShowError(const std::string& text) override { boxes.push_back("error " + text); }
    // Records the question and answers yes at once, so the action behind it runs in the same call.
    // The group deletion test relies on this to see both the question and the delete.
    int AskYesNo(const std::string& text) override {
        boxes.push_back("ask " + text);
        return platform::kAnswerYes;
    }

    int redraws = 0;
    // Page clears, anchors and form submits share one list, which lets a test check their order as
    // well as their presence.
    std::vector<std::string> requests;
    // Both kinds of error and the questions land here. The prefix tells them apart: "error 10089"
    // is a message number, "error Group ..." a finished text, "ask ..." a question.
    std::vector<std::string> boxes;
};

// The display name differs from the id on purpose: for "c" it is "c name", so an expected row
// shows which of the two the screen picked for that network.
ImContact Contact(const std::string& id, int32_t status, std::vector<std::string> groups = {"g1"},
                  bool blocked = false) {
    ImContact contact;
    contact.id = id;
    contact.display_name = id + " name";
    contact.status = status;
    contact.blocked = blocked;
    contact.groups = std::move(groups);
    return contact;
}

class ImDisplayScreenTest : public ::testing::Test {
protected:
    // Loads the strings before each test body, and so before a screen is made.
    void SetUp() override { LoadStrings(); }

    // The network of the type signed in, with the group "g1" named "Friends".
    ImNetworkSnapshot& SignedIn(int32_t network) {
        // The returned reference points into the fake core, so a test can go on changing the
        // snapshot and the next page built from it follows.
        ImNetworkSnapshot& snapshot = core.networks[network];
        snapshot.state = IMSLOT_SIGNED_IN;
        snapshot.has_account = true;
        snapshot.login = "me";
        // The groups are reset to the single "g1" on each call, while contacts, invitations and
        // the profile stay as they were. A test that signs in to the same network again must set
        // those itself.
        snapshot.groups = {ImGroup{"g1", "Friends", {}}};
        return snapshot;
    }
    RecordedImDisplayScreen& Screen(int32_t network) {
        // Replaces the screen of an earlier call, so a reference returned before is dead from here
        // on. The new screen starts with no redraws, requests, boxes or open form, which is why
        // loops call this once for each case.
        screen = std::make_unique<RecordedImDisplayScreen>(core);
        screen->SetNetworkType(network);
        return *screen;
    }
    bool Shows(const std::string& text) const {
        // Looks for a part of the current page text and does not build the page. A test must first
        // call Render or do something that rebuilds it.
        return screen->PageText().find(text) != std::string::npos;
    }
    // The enabled flag of each labelled entry of the last menu shown.
    std::map<std::string, bool> Enabled() const {
        std::map<std::string, bool> enabled;
        // Needs at least one recorded menu, since back() on an empty list is undefined. Entries of
        // submenus are not visited, only those at the top level.
        for (const platform::MenuItem& item : core.menus.back()) {
            // Separators have an empty label and would otherwise all fall on one key.
            if (!item.label.empty()) {
                enabled[item.label] = item.enabled;
            }
        }
        return enabled;
    }
    void Notify(const std::string& name, uint32_t a, platform::Payload payload = {}) {
        // The second number is always 0 here; "a" carries the network for refresh and sign-out,
        // while a sign-in outcome names its network in the payload.
        screen->OnEvent(name, a, 0, payload);
    }

    // Declared before the screen, because members are destroyed in reverse order and the screen
    // keeps a reference to the core.
    FakeImDisplayCore core;
    std::unique_ptr<RecordedImDisplayScreen> screen;
};

// One screen is kept throughout while the core's state changes under it, so each Render has to
// read the state afresh.
TEST_F(ImDisplayScreenTest, ThePageFollowsTheNetworksState) {
    RecordedImDisplayScreen& yahoo = Screen(1);
    yahoo.Render();
    EXPECT_EQ(yahoo.redraws, 0) << "without a slot the page stays as it was";

    // Only the password is known at this point, so the first field stays empty and the remember
    // field too: "signin[|pw|]".
    core.remembered_password = "pw";
    core.networks[1].state = IMSLOT_CREATED;
    yahoo.Render();
    EXPECT_EQ(yahoo.PageText(), "signin[|pw|] Yahoo Yahoo")
        << "a remembered password alone does not tick the box";
    // The markup in the name checks escaping: "me<b>" must reach the page as "me&lt;b&gt;". With
    // both name and password known the remember field becomes "checked".
    core.remembered_login = "me<b>";
    core.networks[1].state = IMSLOT_SIGNED_OUT;
    yahoo.Render();
    EXPECT_EQ(yahoo.PageText(), "signin[me&lt;b&gt;|pw|checked] Yahoo Yahoo");
    // The credentials are asked for by the network's code, IMCY for type 1, and not by its number.
    EXPECT_EQ(core.calls.back(), "credentials IMCY");

    core.networks[1].state = IMSLOT_SIGNING_IN;
    yahoo.Render();
    EXPECT_EQ(yahoo.PageText(), "activity[In] Yahoo");
    core.networks[1].state = IMSLOT_SIGNING_OUT;
    yahoo.Render();
    EXPECT_EQ(yahoo.PageText(), "activity[Out] Yahoo");
    // The value 9 matches none of the pages, and the text becomes empty instead of keeping the
    // activity page shown before.
    core.networks[1].state = 9;
    yahoo.Render();
    EXPECT_EQ(yahoo.PageText(), "");

    SignedIn(1);
    // Drops what the earlier pages asked for, so the comparison below covers the signed-in page
    // alone: flags 0 and 1 are cleared, in that order.
    yahoo.requests.clear();
    yahoo.Render();
    EXPECT_TRUE(Shows("view[me|ONLINE|Available]"));
    EXPECT_EQ(yahoo.requests, (std::vector<std::string>{"clear 0", "clear 1"}));
}

// The key is pressed once before and once after signing in, and a single submit is expected.
// Render is not called in between, so the decision rests on the core's state at the moment of the
// key.
TEST_F(ImDisplayScreenTest, EnterSubmitsOnlyTheSignInForm) {
    RecordedImDisplayScreen& msn = Screen(2);
    core.networks[2].state = IMSLOT_CREATED;
    msn.OnEnterKey();
    SignedIn(2);
    msn.OnEnterKey();
    EXPECT_EQ(msn.requests, (std::vector<std::string>{"submit signin"}));
}

TEST_F(ImDisplayScreenTest, SignInNeedsANameAndAPassword) {
    RecordedImDisplayScreen& aol = Screen(4);
    core.networks[4].state = IMSLOT_SIGNED_OUT;
    // An empty password, and then an empty name, end the submit quietly: the core is not called
    // and no box appears.
    aol.OnSubmit({{"name", "me"}, {"password", ""}});
    aol.OnSubmit({{"name", ""}, {"password", "pw"}});
    EXPECT_EQ(core.calls.size(), 0u);
    EXPECT_TRUE(aol.boxes.empty());
    // Makes the fake core refuse the sign-in, which leads to the box naming the plug-in file.
    core.sign_in_result = false;
    aol.OnSubmit({{"name", "me"}, {"password", "pw"}, {"remember", "1"}});
    // The first call is checked, not the last, because showing the form again can add calls of its
    // own, such as the one for the remembered credentials.
    EXPECT_EQ(core.calls.front(), "sign in 4 me pw remember");
    EXPECT_EQ(aol.redraws, 1) << "a refused sign-in shows the form again";
    EXPECT_EQ(aol.boxes,
              (std::vector<std::string>{"error Cannot sign in to AOL: its plug-in "
                                        "/p/plugins/qA.so is missing or cannot be loaded."}));
}

// What each network's status codes look like in the list.
TEST_F(ImDisplayScreenTest, EachNetworksStatusCodesInTheList) {
    // The row is the whole expected text for one contact; "blocked" is separate from the status
    // because it overrides the picture.
    struct Case {
        int32_t network;
        int32_t status;
        bool blocked;
        const char* row;
    };
    // The first field of a row itself holds a bar: "c|g1" is the contact's id and the group it is
    // listed under. Type 1 shows the id as name and "- text", type 2 the display name and
    // "(text)", types 3 and 4 the display name without a text. Blocked replaces the picture
    // whatever the status: type 2 with 21 turns from online into STATE_BLOCKED.BMP.
    const Case cases[] = {
        {1, 0, false, "row(c|g1|STATE_ONLINE.BMP|- Available|c|)"},
        {1, 6, false, "row(c|g1|STATE_BUSY.BMP|- On The Phone|c|)"},
        {1, 99, false, "row(c|g1|STATE_BUSY.BMP|- Custom Message|c|)"},
        {1, 999, false, "row(c|g1|STATE_ONLINE.BMP|- Idle|c|)"},
        {1, 12, false, "row(c|g1|STATE_OFFLINE.BMP|- Offline|c|)"},
        {1, 0x5A55AA56, false, "row(c|g1|STATE_OFFLINE.BMP|- Offline|c|)"},
        {1, 10, false, "row(c|g1|STATE_OFFLINE.BMP|- |c|)"},
        {2, 29, false, "row(c|g1|STATE_ONLINE.BMP|(Online)|c name|)"},
        {2, 23, false, "row(c|g1|STATE_AWAY.BMP|(Be Right Back)|c name|)"},
        {2, 27, false, "row(c|g1|STATE_OFFLINE.BMP|(Offline)|c name|)"},
        {2, 21, true, "row(c|g1|STATE_BLOCKED.BMP|(Blocked)|c name|)"},
        {3, 31, false, "row(c|g1|STATE_ONLINE.BMP||c name|)"},
        {3, 34, false, "row(c|g1|STATE_OFFLINE.BMP||c name|)"},
        {3, 27, false, "row(c|g1|STATE_OFFLINE.BMP||c name|)"},
        {4, 41, false, "row(c|g1|STATE_AWAY.BMP||c name|)"},
        {4, 40, false, "row(c|g1|STATE_OFFLINE.BMP||c name|)"},
        {4, 16, true, "row(c|g1|STATE_BLOCKED.BMP||c name|)"},
    };
    for (const Case& c : cases) {
        // Assigning the list, not appending, leaves exactly one contact for each pass even though
        // a network comes up several times.
        SignedIn(c.network).contacts = {Contact("c", c.status, {"g1"}, c.blocked)};
        Screen(c.network).Render();
        EXPECT_TRUE(Shows(c.row)) << c.network << "/" << c.status << ": " << screen->PageText();
    }
}

TEST_F(ImDisplayScreenTest, GroupCountsTakeEachNetworksOnlineCodes) {
    struct Case {
        int32_t network;
        std::vector<int32_t> statuses;
        const char* counts;
    };
    // The counts are those before the blocked contact is added. For type 1 the codes 0, 9, 99 and
    // 999 count as online and 12 and 10 do not, giving 4 of 6.
    const Case cases[] = {
        {1, {0, 9, 99, 999, 12, 10}, "4/6"},
        {2, {21, 26, 28, 29, 27}, "4/5"},
        {3, {31, 33, 34}, "2/3"},
        {4, {16, 41, 48, 40}, "3/4"},
    };
    for (const Case& c : cases) {
        ImNetworkSnapshot& network = SignedIn(c.network);
        for (std::size_t n = 0; n < c.statuses.size(); ++n) {
            // Appending works because each network occurs once in the table, so its list is still
            // empty when its case begins.
            network.contacts.push_back(Contact("c" + std::to_string(n), c.statuses[n]));
        }
        // Blocked, it counts in the total only.
        network.contacts.push_back(Contact("blocked", c.statuses.front(), {"g1"}, true));
        Screen(c.network).Render();
        const std::string total = std::to_string(c.statuses.size() + 1);
        // Keeps the online digit with its slash and puts the raised total behind it: "4/6" with
        // six statuses becomes "4/" and "7". This holds only while the online count has a single
        // digit.
        const std::string counts = std::string(c.counts).substr(0, 2) + total;
        EXPECT_TRUE(Shows("group(g1|Friends|" + counts + "|GroupExpand.bmp)"))
            << c.network << ": " << screen->PageText();
    }
}

TEST_F(ImDisplayScreenTest, OwnNameAndPresenceByNetwork) {
    struct Case {
        int32_t network;
        uint32_t status;
        const char* header;
    };
    // Types 1 and 4 head the list with the login, type 2 with the first profile text and type 3
    // with the second. A status that is no presence of one's own leaves both fields empty: 41 on
    // type 4 gives "view[me||]", although a contact with 41 is shown as away.
    const Case cases[] = {
        {1, 12, "view[me|HIDDEN|Invisible To Everyone]"},
        {1, 99, "view[me||]"},
        {2, 27, "view[first|HIDDEN|Appear Offline]"},
        {2, 28, "view[first|AWAY|Away]"},
        {3, 32, "view[second|BUSY|Busy]"},
        {4, 48, "view[me|AWAY|Away]"},
        {4, 41, "view[me||]"},
    };
    for (const Case& c : cases) {
        ImNetworkSnapshot& network = SignedIn(c.network);
        // Both texts are filled for each network, so picking the wrong one shows up in the header.
        network.profile.texts[0] = "first";
        network.profile.texts[1] = "second";
        network.profile.status = c.status;
        Screen(c.network).Render();
        EXPECT_TRUE(Shows(c.header)) << c.network << "/" << c.status << ": " << screen->PageText();
    }
}

// The expected text runs from the opening to the closing brace of the view, so it fixes the order
// and also rules out anything extra: invitations, contacts without a group, each group with its
// rows, then pending contacts.
TEST_F(ImDisplayScreenTest, TheListsSectionsInOrder) {
    ImNetworkSnapshot& network = SignedIn(2);
    network.groups.push_back(ImGroup{"g2", "Work", {}});
    network.invitations = {"asker"};
    // "both" must appear once under each of its groups, with that group's id in the row. "loose"
    // has no group, so its row reads "loose|" followed by an empty group id.
    network.contacts = {Contact("loose", 21, {}), Contact("both", 21, {"g1", "g2"}),
                        Contact("asked", 21, {})};
    // Marks "asked" as waiting for authorisation. It then belongs to the pending section and must
    // not turn up among the contacts without a group, although its group list is empty too.
    network.contacts.back().auth_state = 1;
    // A text from the network cannot open a placeholder of the page.
    network.contacts.front().display_name = "<i>:CID:";
    Screen(2).Render();
    EXPECT_TRUE(
        Shows("{Invitations;<inv(asker)>"
              "<row(loose||STATE_ONLINE.BMP|(Online)|&lt;i&gt;&#58;CID&#58;|)>"
              "group(g1|Friends|1/1|GroupExpand.bmp)"
              "<row(both|g1|STATE_ONLINE.BMP|(Online)|both name|)>"
              "group(g2|Work|1/1|GroupExpand.bmp)"
              "<row(both|g2|STATE_ONLINE.BMP|(Online)|both name|)>"
              "Pending;<pend(asked name)>}"))
        << screen->PageText();
}

TEST_F(ImDisplayScreenTest, ACollapsedGroupKeepsItsCountsAndHidesItsRows) {
    SignedIn(3).contacts = {Contact("c", 31)};
    RecordedImDisplayScreen& google = Screen(3);
    // The link toggles the group and rebuilds the page itself, so no Render is needed before
    // looking at the text.
    EXPECT_TRUE(google.OnLink("GR:g1"));
    // The closing brace right after the group line proves that no row follows. A collapsed group
    // carries GroupCollapse.bmp and an open one GroupExpand.bmp.
    EXPECT_TRUE(Shows("{group(g1|Friends|1/1|GroupCollapse.bmp)}"));
    EXPECT_TRUE(google.OnLink("GR:g1"));
    // The second click on the same link opens the group again and the rows return.
    EXPECT_TRUE(Shows("group(g1|Friends|1/1|GroupExpand.bmp)<row("));
}

TEST_F(ImDisplayScreenTest, AddContactRefusalsAndTheirMessages) {
    struct Case {
        int32_t error;
        std::vector<std::string> boxes;
    };
    // The codes -1 to -4 each have a message of their own. For -7 no box appears, yet the form
    // must stay open all the same.
    const Case cases[] = {
        {-1, {"error 10100"}},
        {-2, {"error 10098"}},
        {-3, {"error 10099"}},
        {-4, {"error 10101"}},
        {-7, {}},
    };
    for (const Case& c : cases) {
        SignedIn(2);
        RecordedImDisplayScreen& msn = Screen(2);
        // Opens the form first, since a submit is taken according to the form that is open.
        Notify("ACTIONADDCONTACT", 0);
        core.add_contact_error = c.error;
        msn.OnSubmit({{"did", "x"}, {"submit", " Ok "}});
        EXPECT_EQ(msn.boxes, c.boxes) << c.error;
        EXPECT_EQ(msn.FormMode(), IM_FORM_ADD_CONTACT) << "the form stays open with the input";
    }
}

TEST_F(ImDisplayScreenTest, TheGroupAContactIsAddedTo) {
    // The expected call holds the group in brackets, so "[]" means the contact was added without
    // one, which differs from a refusal.
    struct Case {
        int32_t network;
        FormValues fields;
        const char* call;  // empty: refused with message 10089
    };
    // A "groupsel" of 0 takes the chosen group's id and 1 takes the typed name. Without the field
    // the typed name is used. On types 1 and 4 an empty name is refused, while type 2 accepts it
    // and adds without a group. The value 2 on type 4 also adds without one, even though both
    // "group" and "gname" are filled.
    const Case cases[] = {
        {1, {{"did", "x"}, {"group", "g1"}, {"groupsel", "0"}, {"gname", "New"}}, "[g1]"},
        {1, {{"did", "x"}, {"group", "g1"}, {"groupsel", "1"}, {"gname", "New"}}, "[New]"},
        {1, {{"did", "x"}, {"group", "g1"}, {"groupsel", "1"}, {"gname", ""}}, ""},
        {4, {{"did", "x"}, {"gname", ""}}, ""},
        {4, {{"did", "x"}, {"gname", "New"}}, "[New]"},
        {4, {{"did", "x"}, {"group", "g1"}, {"groupsel", "2"}, {"gname", "New"}}, "[]"},
        {2, {{"did", "x"}, {"gname", ""}}, "[]"},
        {3, {{"did", "x"}, {"gname", "New"}}, "[New]"},
    };
    for (const Case& c : cases) {
        // The count of calls is compared below, so those of the previous case have to go.
        core.calls.clear();
        SignedIn(c.network);
        RecordedImDisplayScreen& shown = Screen(c.network);
        Notify("ACTIONADDCONTACT", 0);
        shown.OnSubmit(c.fields);
        if (std::string(c.call).empty()) {
            EXPECT_EQ(shown.boxes, (std::vector<std::string>{"error 10089"})) << c.network;
            EXPECT_EQ(core.calls.size(), 0u);
        } else {
            ASSERT_EQ(core.calls.size(), 1u) << c.network;
            EXPECT_EQ(core.calls[0], "add contact " + std::to_string(c.network) + " x " + c.call);
            EXPECT_EQ(shown.FormMode(), IM_FORM_NONE);
        }
    }
    RecordedImDisplayScreen& shown = Screen(1);
    Notify("ACTIONADDCONTACT", 0);
    // An empty "did" must give message 10103 alone, without the message about the group on top.
    shown.OnSubmit({{"did", ""}});
    EXPECT_EQ(shown.boxes, (std::vector<std::string>{"error 10103"}));
}

// The first group is preselected, the names are escaped, and the radio button sends "groupsel" as
// 1, the value that makes a submit use the typed name.
TEST_F(ImDisplayScreenTest, TheAddContactFormOffersGroupsOnYahooAndAol) {
    ImNetworkSnapshot& yahoo = SignedIn(1);
    yahoo.groups.push_back(ImGroup{"g2", "<Work>", {}});
    Screen(1);
    Notify("ACTIONADDCONTACT", 0);
    EXPECT_TRUE(
        Shows("form{<tr><td>addcontactgroup(select("
              "<option value=\"g1\" selected>Friends</option>"
              "<option value=\"g2\">&lt;Work&gt;</option>)|"
              "<input type=\"radio\" name=\"groupsel\" value=\"1\">)</td></tr>}"))
        << screen->PageText();
    // Opening the form ends with a jump to it, so the anchor is the last request recorded.
    EXPECT_EQ(screen->requests.back(), "anchor addcontact");

    // An account without groups gets neither the select nor the radio button: both placeholders
    // come out empty while the same template is used.
    SignedIn(4).groups.clear();
    Screen(4);
    Notify("ACTIONADDCONTACT", 0);
    EXPECT_TRUE(Shows("form{<tr><td>addcontactgroup(|)</td></tr>}"));
    SignedIn(3);
    // Type 3 uses the plain form, so its group does not appear there although it has one.
    Screen(3);
    Notify("ACTIONADDCONTACT", 0);
    EXPECT_TRUE(Shows("form{<tr><td>addcontact</td></tr>}"));
}

TEST_F(ImDisplayScreenTest, GroupFormsRefuseEmptyAndExistingNames) {
    SignedIn(2);
    RecordedImDisplayScreen& msn = Screen(2);
    Notify("ACTIONADDGROUP", 0);
    EXPECT_EQ(msn.requests.back(), "anchor addgroup");
    // The empty name is turned down before the core's result matters: group_result is changed only
    // afterwards.
    msn.OnSubmit({{"group", ""}, {"submit", " Ok "}});
    core.group_result = false;
    // The message repeats the name as it was typed, "FRIENDS", and not as the existing group is
    // spelled.
    msn.OnSubmit({{"group", "FRIENDS"}, {"submit", " Ok "}});
    EXPECT_EQ(msn.boxes, (std::vector<std::string>{"error 10089",
                                                   "error Group \"FRIENDS\" - Already Exists"}));
    EXPECT_EQ(msn.FormMode(), IM_FORM_ADD_GROUP);
    // Blanks, the tab and the return around the label, and its small letters, must not keep it
    // from counting as cancel. The core still refuses groups here, so a closed form can only come
    // from the cancel.
    msn.OnSubmit({{"group", "x"}, {"submit", " cancel\t\r"}});
    EXPECT_EQ(msn.FormMode(), IM_FORM_NONE);

    // The rename form names the group, and the account is asked by its name.
    core.menu_choice = IMMC_THIRD;
    // The third entry of the group menu opens the rename form, filled with the name looked up from
    // the id "g1" in the link.
    msn.ShowLinkMenu("GR:g1", 0, 0, nullptr);
    EXPECT_TRUE(Shows("form{<tr><td>rename(Friends)</td></tr>}"));
    core.group_result = true;
    msn.OnSubmit({{"group", "Pals"}, {"submit", " Ok "}});
    EXPECT_EQ(core.calls.back(), "rename group 2 Friends>Pals");
    EXPECT_EQ(msn.FormMode(), IM_FORM_NONE);
}

TEST_F(ImDisplayScreenTest, TheSignInOutcomeOfItsOwnNetworkOnly) {
    struct Case {
        int32_t network;
        bool ok;
        int32_t code;
        int redraws;
        std::vector<std::string> boxes;
    };
    // The first case is an outcome for type 1 while type 2 is shown, so nothing happens. A failure
    // with code 0 gives message 10316, code 7 gives 10079, and -1 only redraws the page.
    const Case cases[] = {
        {1, false, 0, 0, {}},
        {2, true, 0, 1, {}},
        {2, false, 0, 1, {"error 10316"}},
        {2, false, 7, 1, {"error 10079"}},
        {2, false, -1, 1, {}},
    };
    for (const Case& c : cases) {
        core.networks[2].state = IMSLOT_SIGNED_OUT;
        // A new screen for each case makes the redraw count start at zero.
        Screen(2);
        auto outcome = std::make_unique<ImNetworkEvent>(CEV_IMNET_SIGNED_IN, c.network);
        outcome->flag = c.ok;
        outcome->value = c.code;
        // The number passed is 0, so the screen must take the network from the event itself. The
        // event is handed over as a pointer to its base class.
        Notify("CONNECTSVCSSIGNIN", 0,
               platform::Payload(std::unique_ptr<CoreEvent>(std::move(outcome))));
        EXPECT_EQ(screen->redraws, c.redraws) << c.network << "/" << c.code;
        EXPECT_EQ(screen->boxes, c.boxes) << c.network << "/" << c.code;
    }
}

// The screen of a network that is not signed in takes no list action.
TEST_F(ImDisplayScreenTest, ASignedOutNetworkGetsNothing) {
    core.networks[1].state = IMSLOT_SIGNED_OUT;
    RecordedImDisplayScreen& yahoo = Screen(1);
    Notify("ACTIONADDGROUP", 1);
    Notify("ACTIONADDCONTACT", 1);
    EXPECT_EQ(yahoo.FormMode(), IM_FORM_NONE);
    EXPECT_TRUE(yahoo.requests.empty());
    // The link is still reported as handled, because its prefix is known; it just has no effect.
    EXPECT_TRUE(yahoo.OnLink("CT:ann|g1"));
    EXPECT_EQ(yahoo.redraws, 0);
    EXPECT_EQ(core.calls.size(), 0u);
    yahoo.ShowLinkMenu("CT:ann|g1", 0, 0, nullptr);
    EXPECT_TRUE(core.menus.empty());

    // Another network's refresh or sign-out leaves the page alone.
    Notify("CONNECTSVCSREFRESH", 2);
    // The number tells the network, 2 here against the 1 shown, so neither notice may cause a
    // redraw.
    Notify("CONNECTSVCSSIGNOUT", 2);
    EXPECT_EQ(yahoo.redraws, 0);
    Notify("CONNECTSVCSREFRESH", 1);
    EXPECT_EQ(yahoo.redraws, 1);
}

TEST_F(ImDisplayScreenTest, WhoAClickOnANameOpensAChatWith) {
    struct Case {
        int32_t network;
        ImContact contact;
        bool opens;
    };
    // On types 1 and 4 a click opens a chat with an offline contact too, while types 2 and 3 need
    // the contact to be online. A blocked contact opens none even with status 0 on type 1.
    const Case cases[] = {
        {1, Contact("c", 0x5A55AA56), true}, {4, Contact("c", 41), true},
        {4, Contact("c", 40), true},         {2, Contact("c", 27), false},
        {2, Contact("c", 28), true},         {3, Contact("c", 34), false},
        {3, Contact("c", 33), true},         {1, Contact("c", 0, {"g1"}, true), false},
    };
    for (const Case& c : cases) {
        core.calls.clear();
        SignedIn(c.network).contacts = {c.contact};
        // The result is true whether or not a chat opens; it says that the link was recognised.
        EXPECT_TRUE(Screen(c.network).OnLink("CT:c|g1"));
        EXPECT_EQ(core.calls,
                  c.opens ? std::vector<std::string>{"chat " + std::to_string(c.network) + " c"}
                          : std::vector<std::string>{})
            << c.network << "/" << c.contact.status;
    }
    // An unknown prefix gives false, which leaves the link to the caller.
    EXPECT_FALSE(screen->OnLink("XX:c"));
}

// The search opens only from a network whose plug-in looks for users; elsewhere it is grayed.
TEST_F(ImDisplayScreenTest, TheSearchButtonIsGrayedWhereThePlugInCannotSearch) {
    // Only type 2 can search here, so the second pass checks the grayed button.
    core.searchable = {2};
    for (const int32_t network : {2, 3}) {
        SignedIn(network);
        core.calls.clear();
        Screen(network).Render();
        const bool can = network == 2;
        EXPECT_EQ(Shows("search{<a class=\"button secondary\" href=\"SEARCH\">Search</a>}"), can)
            << screen->PageText();
        EXPECT_EQ(Shows("<span class=\"button off\""), !can);
        // Following the link where searching is impossible is taken as handled, but must not reach
        // the core.
        EXPECT_TRUE(screen->OnLink("SEARCH"));
        EXPECT_EQ(core.calls,
                  can ? std::vector<std::string>{"open search 2"} : std::vector<std::string>{});
    }
}

TEST_F(ImDisplayScreenTest, LinksThatActAndRebuild) {
    SignedIn(2);
    RecordedImDisplayScreen& msn = Screen(2);
    // Opened so that the test can see the form gone once the links have been followed.
    Notify("ACTIONADDGROUP", 0);
    EXPECT_TRUE(msn.OnLink("AC:a"));
    EXPECT_TRUE(msn.OnLink("RJ:b"));
    EXPECT_TRUE(msn.OnLink("SIGNOUT"));
    // The network's chats are closed before the sign-out, and the order in the list holds the
    // screen to that.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"authorize 2 a", "deny 2 b", "close chats 2",
                                                    "sign out 2"}));
    EXPECT_EQ(msn.FormMode(), IM_FORM_NONE);
    // One redraw for opening the form and one for each of the three links.
    EXPECT_EQ(msn.redraws, 4);
}

TEST_F(ImDisplayScreenTest, ThePresenceMenuOfEachNetwork) {
    struct Case {
        int32_t network;
        size_t entries;
        const char* last;
        const char* chosen_call;
    };
    // The chosen call holds the status of the second entry, not its position. On type 3 that entry
    // is also the last, "Busy", and sends 32, the code the header shows as busy.
    const Case cases[] = {
        {1, 7, "Invisible To Everyone", "status 1 2"},
        {2, 7, "Appear Offline", "status 2 22"},
        {3, 2, "Busy", "status 3 32"},
        {4, 2, "Away", "status 4 48"},
    };
    for (const Case& c : cases) {
        core.calls.clear();
        SignedIn(c.network);
        RecordedImDisplayScreen& shown = Screen(c.network);
        EXPECT_TRUE(shown.HasLinkMenu("STATUS"));
        EXPECT_TRUE(shown.IsLeftClickMenuLink("STATUS"));
        // Menu commands count up from IMMC_FIRST, so one more picks the second entry.
        core.menu_choice = IMMC_FIRST + 1;
        shown.ShowLinkMenu("STATUS", 0, 0, nullptr);
        // The size is asserted first because the next line takes the last entry, which an empty
        // menu does not have.
        ASSERT_EQ(core.menus.back().size(), c.entries);
        EXPECT_EQ(core.menus.back().back().label, c.last);
        EXPECT_EQ(core.calls, (std::vector<std::string>{c.chosen_call}));
    }
    // The group link opens its menu without being a left-click link, and an authorisation link has
    // no menu at all.
    EXPECT_FALSE(screen->IsLeftClickMenuLink("GR:g1"));
    EXPECT_FALSE(screen->HasLinkMenu("AC:x"));
}

TEST_F(ImDisplayScreenTest, TheGroupMenuPerNetwork) {
    struct Case {
        int32_t network;
        bool empty;
        bool add;
        bool remove;
    };
    // Type 1 allows neither adding nor deleting, even when the group is empty. The others allow
    // adding, and deleting is offered on types 2 and 4 when the group is empty; renaming is
    // enabled throughout.
    const Case cases[] = {
        {1, true, false, false}, {2, true, true, true}, {2, false, true, false},
        {3, false, true, false}, {4, true, true, true},
    };
    for (const Case& c : cases) {
        SignedIn(c.network);
        core.group_empty = c.empty;
        Screen(c.network).ShowLinkMenu("GR:g1", 0, 0, nullptr);
        EXPECT_EQ(Enabled(),
                  (std::map<std::string, bool>{
                      {"Add Group", c.add}, {"Delete Group", c.remove}, {"Rename Group", true}}))
            << c.network << "/" << c.empty;
    }
    core.calls.clear();
    core.menu_choice = IMMC_SECOND;
    // The screen is still that of the last case, type 4 with an empty group, so the second entry
    // is enabled and the question is asked.
    screen->ShowLinkMenu("GR:g1", 0, 0, nullptr);
    EXPECT_EQ(screen->boxes, (std::vector<std::string>{"ask Delete Group [Friends]"}));
    // Whether the group is empty is asked while the menu is built, hence that call comes before
    // the deletion.
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"is empty 4 Friends", "delete group 4 Friends"}));
}

TEST_F(ImDisplayScreenTest, TheContactMenuPerNetwork) {
    struct Case {
        int32_t network;
        ImContact contact;
        const char* first;
        bool first_enabled;
        bool block;
        bool unblock;
    };
    // The label and its enabled flag vary separately. On type 3 an offline contact keeps "Send
    // Instant Message" but grayed, while 99 on type 1 and 41 on type 4 change the label to "Send
    // Offline Message" and stay enabled. Block and unblock are enabled only in the two type 2
    // cases, one at a time.
    const Case cases[] = {
        {2, Contact("c", 21), "Send Instant Message", true, true, false},
        {2, Contact("c", 27, {"g1"}, true), "Send Instant Message", false, false, true},
        {3, Contact("c", 34), "Send Instant Message", false, false, false},
        {1, Contact("c", 0), "Send Instant Message", true, false, false},
        {1, Contact("c", 99), "Send Offline Message", true, false, false},
        {4, Contact("c", 41), "Send Offline Message", true, false, false},
    };
    for (const Case& c : cases) {
        SignedIn(c.network).contacts = {c.contact};
        Screen(c.network).ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
        const std::map<std::string, bool> enabled = Enabled();
        EXPECT_EQ(core.menus.back()[0].label, c.first) << c.network << "/" << c.contact.status;
        EXPECT_EQ(enabled.at(c.first), c.first_enabled) << c.network << "/" << c.contact.status;
        EXPECT_EQ(enabled.at("Block Contact"), c.block) << c.network;
        EXPECT_EQ(enabled.at("Unblock Contact"), c.unblock) << c.network;
        EXPECT_TRUE(enabled.at("Remove From Group"));
        EXPECT_TRUE(core.menus.back()[1].label.empty()) << "a separator";
    }
    // The part after the bar is empty, as in the row of a contact without a group, so there is
    // nothing to remove it from.
    screen->ShowLinkMenu("CT:c|", 0, 0, nullptr);
    EXPECT_FALSE(Enabled().at("Remove From Group")) << "outside a group";
}

TEST_F(ImDisplayScreenTest, MoveContactOffersTheGroupsTheContactIsNotIn) {
    ImNetworkSnapshot& network = SignedIn(2);
    network.groups.push_back(ImGroup{"g2", "Work", {}});
    network.groups.push_back(ImGroup{"g3", "Home", {}});
    // The contact is in "g1" and "g3", which leaves "Work" as the single place to move it to.
    network.contacts = {Contact("c", 21, {"g1", "g3"})};
    RecordedImDisplayScreen& msn = Screen(2);
    core.menu_choice = IMMC_MOVE_FIRST;
    msn.ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
    // Refers into the recorded menu, so it is read before another menu is shown.
    const platform::MenuItem& move = core.menus.back().back();
    ASSERT_EQ(move.items.size(), 1u);
    EXPECT_EQ(move.items[0].label, "Work");
    // Commands number the offered groups and not the account's: "Work" is second of three groups
    // but still gets IMMC_MOVE_FIRST.
    EXPECT_EQ(move.items[0].command, IMMC_MOVE_FIRST);
    // The source is the group from the link, "g1"; the contact's other group "g3" plays no part.
    EXPECT_EQ(core.calls.back(), "move 2 c g1>g2");

    // In every group, or without groups: the entry is there, grayed.
    network.contacts = {Contact("c", 21, {"g1", "g2", "g3"})};
    // A choice of 0 stands for a menu closed without picking anything, so these two menus are only
    // looked at.
    core.menu_choice = 0;
    msn.ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
    EXPECT_EQ(core.menus.back().back(),
              (platform::MenuItem{"Move Contact", IMMC_MOVE_NOWHERE, {}, false}));
    network.groups.clear();
    msn.ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
    EXPECT_FALSE(core.menus.back().back().enabled);
}

TEST_F(ImDisplayScreenTest, TheContactMenusChoices) {
    struct Case {
        uint32_t choice;
        std::vector<std::string> calls;
    };
    // Block and unblock go through the same call and differ in its last number, 1 or 0. Removal
    // takes the group from the link.
    const Case cases[] = {
        {IMMC_FIRST, {"chat 2 c"}},
        {IMMC_THIRD, {"delete contact 2 c"}},
        {IMMC_BLOCK, {"block 2 c 1"}},
        {IMMC_UNBLOCK, {"block 2 c 0"}},
        {IMMC_REMOVE_FROM_GROUP, {"remove 2 c g1"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SignedIn(2).contacts = {Contact("c", 21)};
        core.calls.clear();
        core.menu_choice = c.choice;
        Screen(2).ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
        // The whole list is compared, so showing this menu must not call the core by itself,
        // unlike the group menu.
        EXPECT_EQ(core.calls, c.calls) << c.choice;
    }
    // No box after the last case; the screen is new for each one, so this says nothing about the
    // earlier choices.
    EXPECT_EQ(screen->boxes, (std::vector<std::string>{}));
    core.menu_choice = IMMC_SECOND;
    // The second entry opens the add form on the page instead of calling the core with the
    // contact.
    screen->ShowLinkMenu("CT:c|g1", 0, 0, nullptr);
    EXPECT_EQ(screen->FormMode(), IM_FORM_ADD_CONTACT);
    EXPECT_EQ(screen->requests.back(), "anchor addcontact");
}

}  // namespace
}  // namespace torvex
