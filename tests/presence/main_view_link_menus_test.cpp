/*
 * Tests the menus behind the contact list's links: which links have one, which entries are
 * enabled, and what a chosen entry does. `ShowLinkMenu` takes a link such as "GR:G1" or "CT:C1",
 * remembers its target, passes the entries to the fake core and runs the command that comes back.
 * `OnLinkMenuCommand` runs a command directly on the remembered target, so tests show a menu
 * first, usually left dismissed because no answer is queued. Results are read from the fake's
 * `calls` and `menus` and from the screen's `boxes`.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "presence/ui/main_view_screen.h"
#include "tests/presence/fake_main_view_core.h"
#include "tests/presence/recorded_main_view_screen.h"
#include "transfer/file_send_rule.h"

namespace torvex {
namespace {

using test::FakeMainViewCore;
using test::RecordedMainViewScreen;

class MainViewLinkMenuTest : public ::testing::Test {
protected:
    // Strings are loaded before anything is shown because the tests identify entries by their
    // label text.
    void SetUp() override {
        LoadStrings();
        screen = std::make_unique<RecordedMainViewScreen>(
            core, [](std::string_view, std::string& out) { out.clear(); });
        // G1 comes first and G2 last; later tests rely on that order when they take the front or
        // back group.
        core.AddGroupRecord("G1", "Friends");
        core.AddGroupRecord("G2", "Other");
    }

    // The enabled flag of each labelled entry of the last menu shown.
    std::map<std::string, bool> Enabled() const {
        // Needs at least one menu shown. Entries without a label are skipped, and those inside a
        // sub-menu are not visited.
        std::map<std::string, bool> enabled;
        for (const platform::MenuItem& item : core.menus.back()) {
            if (!item.label.empty()) {
                enabled[item.label] = item.enabled;
            }
        }
        return enabled;
    }

    FakeMainViewCore core;
    // Declared after `core`, so the screen is destroyed before the core it was given.
    std::unique_ptr<RecordedMainViewScreen> screen;
};

// The prefix is matched with its case, so "gr:G1" has no menu. "LNUM" has one only while there are
// recent numbers, and must match whole to open on a left click.
TEST_F(MainViewLinkMenuTest, WhichLinksHaveMenus) {
    EXPECT_TRUE(screen->HasLinkMenu("GR:G1"));
    EXPECT_TRUE(screen->HasLinkMenu("CT:C1"));
    EXPECT_FALSE(screen->HasLinkMenu("LNUM"));
    EXPECT_FALSE(screen->HasLinkMenu("gr:G1"));
    EXPECT_FALSE(screen->HasLinkMenu("FORGOT"));
    core.recent_numbers = {"5551"};
    EXPECT_TRUE(screen->HasLinkMenu("LNUM"));
    EXPECT_TRUE(screen->IsLeftClickMenuLink("LNUM"));
    EXPECT_FALSE(screen->IsLeftClickMenuLink("LNUMX"));
}

TEST_F(MainViewLinkMenuTest, RecentNumbersAreListedOldestFirstAndTheChosenOneIsDialled) {
    for (int i = 0; i < 10; ++i) {
        core.recent_numbers.push_back("555000" + std::to_string(i));
    }
    // Entries get consecutive commands in list order: the first is 7324 and the tenth 7333. The
    // answer 7324 + 3 therefore picks index 3, which is 5550003. It is used up by the first menu,
    // so the second gets 0.
    core.menu_answers = {LMC_RECENT_NUMBER_FIRST + 3};
    screen->ShowLinkMenu("LNUM", 10, 20, nullptr);
    ASSERT_EQ(core.menus.back().size(), 10u);
    EXPECT_EQ(core.menus.back()[0].label, "5550000");
    EXPECT_EQ(core.menus.back()[0].command, 7324u);
    EXPECT_EQ(core.menus.back()[9].command, 7333u);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"show CALL", "notify CALLPSTN 0 5550003"}));

    core.calls.clear();
    screen->ShowLinkMenu("LNUM", 10, 20, nullptr);  // dismissed
    EXPECT_TRUE(core.calls.empty());
}

// Deleting needs a group without members, and the group named "Other" can be neither deleted nor
// renamed.
TEST_F(MainViewLinkMenuTest, GroupMenuEnablingFollowsNameAndMembers) {
    core.AddGroupRecord("G3", "Empty");
    core.AddContactRecord("C1", "G1", "bob", 1);
    struct Case {
        const char* gid;
        bool remove;
        bool rename;
    };
    // G2 and G3 are both empty, so only the name "Other" accounts for G2 refusing both. G1 holds
    // bob, which rules out deletion but not renaming.
    const Case cases[] = {{"G2", false, false}, {"G3", true, true}, {"G1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gid);
        screen->ShowLinkMenu(std::string("GR:") + c.gid, 0, 0, nullptr);
        EXPECT_EQ(screen->MenuTarget(), c.gid);
        const auto enabled = Enabled();
        EXPECT_TRUE(enabled.at("Add Group"));
        EXPECT_EQ(enabled.at("Delete Group"), c.remove);
        EXPECT_EQ(enabled.at("Rename Group"), c.rename);
    }
    // A group that is not in the store shows no menu, so the count stays the same. The target is
    // emptied as well, or a later command would act on the group of the previous menu.
    const size_t shown = core.menus.size();
    screen->ShowLinkMenu("GR:gone", 0, 0, nullptr);
    EXPECT_EQ(core.menus.size(), shown);
    EXPECT_TRUE(screen->MenuTarget().empty());
    EXPECT_EQ(core.locks, 0);
}

// A contact is live here when its presence is not 0, it is neither blocked nor marked unreachable,
// and the user is not hidden. Each case after the first breaks one of these conditions.
TEST_F(MainViewLinkMenuTest, ContactMenuEnablingFollowsTheContactsStateAndTheUsers) {
    core.AddContactRecord("ON", "G1", "on", 1);
    core.AddContactRecord("OFF", "G1", "off", 0);
    core.AddContactRecord("BL", "G1", "bl", 1).blocked = 1;
    // Presence 2 alone would make this contact live; the reachability mark overrides it.
    core.AddContactRecord("UN", "G1", "un", 2).reachability = 1;
    core.ring_tones["on_login"] = "/tones/a.wav";
    struct Case {
        const char* cid;
        bool hidden;
        bool live;
        bool blocked;
        bool ring_tone;
    };
    // ON appears twice to show that hiding the user turns off the live entries while the ring tone
    // entry stays enabled.
    const Case cases[] = {
        {"ON", false, true, false, true},    {"ON", true, false, false, true},
        {"OFF", false, false, false, false}, {"BL", false, false, true, false},
        {"UN", false, false, false, false},
    };
    // These six share one condition; "Send Offline Message" is enabled exactly when they are not.
    const char* live_items[] = {
        "Place a Call", "Start Video Session",       "Send Online Message",
        "Send a File",  "View my Contact's Desktop", "Start Whiteboard Session"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cid) + (c.hidden ? " hidden" : ""));
        core.hidden = c.hidden;
        screen->ShowLinkMenu(std::string("CT:") + c.cid, 0, 0, nullptr);
        const auto enabled = Enabled();
        for (const char* item : live_items) {
            EXPECT_EQ(enabled.at(item), c.live) << item;
        }
        EXPECT_EQ(enabled.at("Send Offline Message"), !c.live);
        EXPECT_EQ(enabled.at("Block Contact"), !c.blocked);
        EXPECT_EQ(enabled.at("Unblock Contact"), c.blocked);
        EXPECT_EQ(enabled.at("Cancel Ringtone"), c.ring_tone);
        // These stay enabled in all the cases, even for a blocked contact or a hidden user.
        for (const char* item : {"Leave Voicemail", "Send SMS", "Send Email", "Add Contact",
                                 "Delete Contact", "Associate Ringtone"}) {
            EXPECT_TRUE(enabled.at(item)) << item;
        }
    }
    EXPECT_EQ(core.locks, 0);

    // An entry whose screen the program does not build is grayed even for a live contact.
    core.hidden = false;
    core.unbuilt_screens = {"VIDEO", "EMAIL"};
    screen->ShowLinkMenu("CT:ON", 0, 0, nullptr);
    const auto enabled = Enabled();
    EXPECT_FALSE(enabled.at("Start Video Session"));
    EXPECT_FALSE(enabled.at("Send Email"));
    EXPECT_TRUE(enabled.at("Place a Call"));
}

// The contact's own group is left out, and commands count the entries listed, not the groups
// stored. With C1 in G2, the entries are G1 at 7523 and G3 at 7524, so the answer FIRST + 1 moves
// to G3 although G2 is second in the store.
TEST_F(MainViewLinkMenuTest, TheMoveSubMenuListsTheOtherGroupsFrom7523AndMoves) {
    core.AddGroupRecord("G3", "Work");
    core.AddContactRecord("C1", "G2", "bob", 1);
    core.menu_answers = {LMC_MOVE_TO_GROUP_FIRST + 1};
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
    // Index 11 is the entry's place in the contact menu; adding or removing an entry above it
    // shifts this number.
    const platform::MenuItem& move = core.menus.back()[11];
    EXPECT_EQ(move.label, "Move Contact");
    ASSERT_EQ(move.items.size(), 2u);
    EXPECT_EQ(move.items[0].label, "Friends");
    EXPECT_EQ(move.items[0].command, 7523u);
    EXPECT_EQ(move.items[1].label, "Work");
    EXPECT_EQ(move.items[1].command, 7524u);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"move C1 to G3"}));
    // Running the command drops the entries, while dismissing the menu below keeps them.
    EXPECT_TRUE(screen->GroupMenuItems().empty());

    // A group renamed after the menu was built is not found; the entries go all the same.
    core.calls.clear();
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);  // dismissed: the entries stay
    EXPECT_EQ(screen->GroupMenuItems().size(), 2u);
    // The front group is G1, which the first move entry still lists as "Friends".
    core.store.groups.front()->group_name = "Renamed";
    screen->OnLinkMenuCommand(LMC_MOVE_TO_GROUP_FIRST);
    EXPECT_TRUE(core.calls.empty());
    EXPECT_TRUE(screen->GroupMenuItems().empty());
}

TEST_F(MainViewLinkMenuTest, WithOneGroupMoveIsAPlainDisabledItem) {
    // Removes G2, leaving only the contact's own group and so nowhere to move to.
    core.store.groups.pop_back();
    core.AddContactRecord("C1", "G1", "bob", 1);
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
    EXPECT_TRUE(core.menus.back()[11].items.empty());
    EXPECT_FALSE(Enabled().at("Move Contact"));
}

TEST_F(MainViewLinkMenuTest, ChosenItemsBecomeTheirCommands) {
    // An aid different from the cid shows which one a command passes on: email uses the aid, the
    // ring tone the login, and the other calls the cid.
    core.AddContactRecord("C1", "G1", "bob", 1).aid = "A1";
    struct Case {
        uint32_t item;
        std::vector<std::string> calls;
    };
    // Commands are given as plain numbers, so renumbering one makes its case fail. The ring tone
    // case passes an empty file name, hence the space at the end of its line. Desktop sharing must
    // send its request before it shows the waiting screen.
    const Case cases[] = {
        {32923, {"call C1"}},
        {32925, {"chat C1"}},
        {32926, {"chat C1"}},
        {32927, {"voicemail C1"}},
        {32929, {"email A1"}},
        {32932, {"block C1"}},
        {32933, {}},  // not blocked: nothing to unblock
        {32935, {"ring tone bob_login "}},
        {32924, {"video C1"}},
        {32968, {"share C1 1 0", "show DSWAIT"}},
        {32978, {"whiteboard C1"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        core.calls.clear();
        core.menu_answers = {c.item};
        screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
        EXPECT_EQ(core.calls, c.calls);
    }
    // Only the absence of message boxes is checked for these two; `calls` is cleared right
    // afterwards.
    screen->OnLinkMenuCommand(7132);
    screen->OnLinkMenuCommand(7141);
    EXPECT_TRUE(screen->boxes.empty());

    core.calls.clear();
    core.chosen_file = "/tones/b.wav";
    screen->OnLinkMenuCommand(LMC_SET_RINGTONE);
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"choose file Select Ring Tone Audio Files "
                                        "(*.aifc;*.aiff;*.flac;*.it;*.mod;*.mp3;*.ogg;*.s3m;*.wav;"
                                        "*.xm)",
                                        "ring tone bob_login /tones/b.wav"}));
}

// The menu is shown while everything is allowed and the state changes afterwards, so the commands
// have to check it themselves instead of relying on grayed entries.
TEST_F(MainViewLinkMenuTest, CommandsRefuseWhatTheStateForbids) {
    core.AddContactRecord("C1", "G1", "bob", 1);
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
    core.call_in_progress = true;
    screen->OnLinkMenuCommand(LMC_LEAVE_VOICEMAIL);
    core.call_in_progress = false;
    core.camera = false;
    screen->OnLinkMenuCommand(LMC_START_VIDEO);
    // The camera is still off here, yet the video command now gives 10106 instead of 10107: being
    // hidden is checked before a session is opened.
    core.hidden = true;
    for (uint32_t command :
         {LMC_CALL, LMC_START_VIDEO, LMC_SEND_FILE, LMC_VIEW_DESKTOP, LMC_START_WHITEBOARD}) {
        screen->OnLinkMenuCommand(command);
    }
    EXPECT_EQ(screen->boxes,
              (std::vector<std::string>{"error 10105", "error 10107", "error 10104", "error 10106",
                                        "error 10268", "error 10308", "error 10324"}));
    // Each refusal comes before any work, so not even the file dialog was opened.
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(MainViewLinkMenuTest, SendFileAllowsExactly25MegabytesAndRefusesAMissingFile) {
    core.AddContactRecord("C1", "G1", "bob", 1);
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("torvex_send_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "big.bin").string();
    std::ofstream(path).close();
    // Sets the length without writing the contents, so a file of exactly the limit costs little
    // time.
    std::filesystem::resize_file(path, kLargestFileToSend);
    core.chosen_file = path;
    screen->OnLinkMenuCommand(LMC_SEND_FILE);
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"choose file Send a File All Files (*.*)",
                                        "show FILETRANSFER", "send file " + path + " to C1"}));
    EXPECT_TRUE(screen->boxes.empty());

    // Three more tries: one byte over the limit gives 10306, a missing file gives 10270, and a
    // cancelled dialog gives no message at all.
    core.calls.clear();
    std::filesystem::resize_file(path, kLargestFileToSend + 1);
    screen->OnLinkMenuCommand(LMC_SEND_FILE);
    core.chosen_file = (folder / "missing.bin").string();
    screen->OnLinkMenuCommand(LMC_SEND_FILE);
    core.chosen_file.reset();
    screen->OnLinkMenuCommand(LMC_SEND_FILE);
    EXPECT_EQ(screen->boxes, (std::vector<std::string>{"error 10306", "error 10270"}));
    EXPECT_EQ(core.calls.size(), 3u);  // the three dialogs, and nothing sent
    std::filesystem::remove_all(folder);
}

TEST_F(MainViewLinkMenuTest, FormsAndQuestionsOfTheCommands) {
    // With both names empty, the joined name is just the space between them. The deletion question
    // adds another space before the login, so it shows two spaces ahead of "(bob_login)".
    core.AddContactRecord("C1", "G1", "bob", 1).first_name.clear();
    core.store.contacts.back()->last_name.clear();
    screen->ShowLinkMenu("CT:C1", 0, 0, nullptr);
    screen->OnLinkMenuCommand(LMC_SEND_SMS);
    EXPECT_EQ(screen->FormMode(), MAINFORM_SEND_SMS);
    EXPECT_EQ(screen->SmsContactName(), " ");
    screen->OnLinkMenuCommand(LMC_ADD_CONTACT);
    EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_CONTACT);

    // The first deletion is answered with no and must leave no trace, so the two commands together
    // record a single "delete C1".
    screen->answer = platform::kAnswerNo;
    screen->OnLinkMenuCommand(LMC_DELETE_CONTACT);
    screen->answer = platform::kAnswerYes;
    screen->OnLinkMenuCommand(LMC_DELETE_CONTACT);
    EXPECT_EQ(screen->boxes.back(),
              "ask Do you wish to delete \"  (bob_login)\" from your contact list?");
    EXPECT_EQ(core.calls, (std::vector<std::string>{"delete C1"}));

    core.calls.clear();
    screen->boxes.clear();
    // Showing the group's menu moves the target from C1 to G1. The answer is still yes from the
    // contact deletion above.
    screen->ShowLinkMenu("GR:G1", 0, 0, nullptr);
    screen->OnLinkMenuCommand(LMC_RENAME_GROUP);
    EXPECT_EQ(screen->FormMode(), MAINFORM_RENAME_GROUP);
    EXPECT_EQ(screen->RenameGroupName(), "Friends");
    screen->OnLinkMenuCommand(LMC_DELETE_GROUP);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"delete group G1"}));
    screen->OnLinkMenuCommand(LMC_ADD_GROUP);
    EXPECT_EQ(screen->FormMode(), MAINFORM_ADD_GROUP);

    // A group deleted meanwhile: nothing asked, nothing done.
    core.calls.clear();
    screen->boxes.clear();
    // The fake only records a group deletion, so G1 was still stored until this line takes it out.
    // The screen keeps it as its target, and the command must notice that it is gone.
    core.store.groups.erase(core.store.groups.begin());
    screen->OnLinkMenuCommand(LMC_DELETE_GROUP);
    EXPECT_TRUE(screen->boxes.empty());
    EXPECT_TRUE(core.calls.empty());
}

}  // namespace
}  // namespace torvex
