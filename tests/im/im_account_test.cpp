/*
 * Runs an account against a test plug-in library and checks both directions between them.
 * Operations on the account are checked through the calls the plug-in recorded, and the plug-in's
 * reports through the commands the account posts, each turned into one line of text. The fixture
 * holds the protocol host, the command queue, the plug-in handle and the account, and the host has
 * to run before an account loads its plug-in. Most tests start from a signed-in account whose
 * start-up events and calls are already discarded, so they compare only what they cause
 * themselves. Tests that need several accounts tear the fixture down and set it up again between
 * them.
 */
#include "im/im_account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "im/im_protocol_host.h"
#include "tests/support/posted_commands.h"
#include "tests/support/test_plugin_control.h"

namespace torvex {
namespace {

using Lines = std::vector<std::string>;

// Ends a drain. It must differ from the type of every command an account posts, or Drain would
// stop early and drop that command.
constexpr uint32_t kMarker = 9999;

// One line per event command, with the fields the tests look at.
std::string Describe(const CoreCommand& command) {
    // The type number leads each line, so commands with equal fields still differ in the
    // comparisons.
    const std::string type = std::to_string(command.GetType());
    // The old and new status appear only for a status change, and the note only when there is one:
    // a contact going from 0 to 34 reads "133 contact 2 ann 0>34".
    if (const auto* c = dynamic_cast<const ImContactsChangedCommand*>(&command)) {
        return type + (c->is_contact ? " contact " : " group ") + std::to_string(c->change) + " " +
               c->id + (c->note.empty() ? "" : " (" + c->note + ")") +
               (c->change == kImChangeStatus
                    ? " " + std::to_string(c->old_status) + ">" + std::to_string(c->new_status)
                    : "");
    }
    // An empty conference leaves two blanks in a row, as in "134 ann  one"; the expected lines
    // depend on that.
    if (const auto* c = dynamic_cast<const ImMessageCommand*>(&command)) {
        return type + " " + c->from + " " + c->conference + " " + c->text;
    }
    if (const auto* c = dynamic_cast<const ImTypingCommand*>(&command)) {
        return type + " " + c->from;
    }
    if (const auto* c = dynamic_cast<const ImSignedInCommand*>(&command)) {
        return type + " " + std::to_string(c->ok) + " " + std::to_string(c->code);
    }
    if (const auto* c = dynamic_cast<const ImConfEventCommand*>(&command)) {
        return type + " " + std::to_string(c->kind) + " " + c->conference + " " + c->participant;
    }
    // The bars keep empty fields visible: the end of a search, with neither id nor name, reads
    // "159 ||1".
    if (const auto* c = dynamic_cast<const ImSearchResultCommand*>(&command)) {
        return type + " " + c->id + "|" + c->name + "|" + std::to_string(c->done);
    }
    if (const auto* c = dynamic_cast<const ImAuthPendingCommand*>(&command)) {
        return type + " " + c->from + " " + c->message;
    }
    // Commands with no case above show as their bare number, such as "142" for a conference
    // invitation.
    return type;
}

// Owns what an account needs to live. Members are destroyed in reverse order, so the account goes
// first, then the plug-in handle, the command queue and the host.
class ImAccountTest : public ::testing::Test {
protected:
    // A failed assertion here keeps gtest from running the test body. Loops that call SetUp
    // themselves get no such stop, because the assertion then only returns from this method.
    void SetUp() override { ASSERT_TRUE(host_.Start()); }

    // Also called by tests between two cases, so it has to leave the fixture ready for another
    // SetUp. The account may be null already when a test released it itself.
    void TearDown() override {
        if (account_) {
            // Delivery ends before the unload, so that events of the sign-out do not land in
            // posted_, which outlives the account and would hand them to the next case's Drain.
            account_->SetDeliver(false);
            account_->Unload();
            account_.reset();
        }
        // The host stops last, because the unload above still lets the plug-in make its final
        // calls.
        host_.Stop();
    }

    // An account of the network whose plug-in has signed in and played its network.
    ImAccount& SignedIn(int32_t network, int32_t mode = test::kPluginAnswers) {
        // The new handle is built before the assignment destroys the one of an earlier case.
        plugin_ = std::make_unique<test::TestPlugin>(TORVEX_TEST_PLUGIN_DIR, network);
        EXPECT_TRUE(plugin_->Loaded());
        plugin_->SetMode(mode);
        auto credentials = std::make_unique<ImCredentials>();
        credentials->login = "me@net";
        credentials->host = "relay.test";
        // Networks count from 1 and the table from 0, so network 3 takes entry 2.
        credentials->sign_in_status = kImSignInStatus[network - 1];
        account_ =
            std::make_shared<ImAccount>(posted_.Worker(), network, std::move(credentials),
                                        ImPluginOptions{TORVEX_TEST_PLUGIN_DIR, wait_, call_wait_});
        EXPECT_TRUE(account_->LoadPlugin());
        account_->SignIn();
        // The order matters: Sync lets the plug-in finish its start-up reports, Drain then removes
        // the commands they posted, and TakeCalls removes the calls of the sign-in. Without these
        // steps a test would find them among its own results.
        plugin_->Sync();
        Drain();
        plugin_->TakeCalls();
        return *account_;
    }

    intptr_t Report(const char* service, const void* record) {
        // Needs a plug-in handle, so SignedIn has to come first. The result is the service's
        // answer: 1 for a report that was taken, 0 for one that was refused.
        return plugin_->Report(service, record);
    }

    // The commands posted since the last drain.
    Lines Drain() {
        // The marker queues behind everything posted so far, so reaching it proves that the
        // earlier commands have been read. Reports still running on the plug-in's thread are not
        // covered; callers use Sync first for those.
        posted_.Worker()->Post(std::make_unique<CoreCommand>(kMarker));
        Lines seen;
        // A null command ends the loop as well, so a marker that does not arrive gives a short
        // list and a failed comparison instead of a hang.
        while (std::unique_ptr<CoreCommand> command = posted_.Next(10000)) {
            if (command->GetType() == kMarker) {
                break;
            }
            seen.push_back(Describe(*command));
        }
        return seen;
    }

    ImProtocolHost host_;
    test::PostedCommands posted_;
    std::unique_ptr<test::TestPlugin> plugin_;
    std::shared_ptr<ImAccount> account_;
    std::chrono::milliseconds wait_{std::chrono::seconds(10)};
    // Passed to the account on construction, so a test that wants a shorter bound must set it
    // before SignedIn.
    std::chrono::milliseconds call_wait_{std::chrono::seconds(10)};
};

// The calls that reach the plug-in until there are as many as wanted, or 10 s have passed.
Lines CallsReaching(const test::TestPlugin& plugin, size_t wanted) {
    Lines calls;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.size() < wanted && std::chrono::steady_clock::now() < give_up) {
        // TakeCalls empties the plug-in's record, so the batches are gathered here. A batch may
        // push the list past the wanted number; the extra calls are kept, and an exact comparison
        // then shows them.
        for (std::string& call : plugin.TakeCalls()) {
            calls.push_back(std::move(call));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return calls;
}

// Elapsed time of the action.
template <class Action>
std::chrono::steady_clock::duration Timed(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::steady_clock::now() - start;
}

// Uses its own plug-in handle instead of SignedIn, because it has to read the load counters before
// the account loads the library and to see the sign-in calls that SignedIn discards.
TEST_F(ImAccountTest, ThePlugInSignsInThroughItsLinkAndLeavesWhenUnloaded) {
    test::TestPlugin plugin(TORVEX_TEST_PLUGIN_DIR, 1);
    plugin.SetMode(test::kPluginAnswers);
    // The counters carry over from earlier tests in the process, so the checks below compare with
    // these starting values and not with fixed numbers.
    const int32_t loads = plugin.Loads();
    const int32_t unloads = plugin.Unloads();
    plugin.TakeCalls();  // what an earlier test in this process left
    auto credentials = std::make_unique<ImCredentials>();
    credentials->login = "me@yahoo";
    account_ = std::make_shared<ImAccount>(posted_.Worker(), 1, std::move(credentials),
                                           ImPluginOptions{TORVEX_TEST_PLUGIN_DIR, wait_});
    ASSERT_TRUE(account_->LoadPlugin());
    EXPECT_EQ(plugin.Loads(), loads + 1);
    EXPECT_EQ(host_.Registry().HasService("QY/SendMsg"), 1);
    account_->SignIn();
    plugin.Sync();

    // The plug-in read the login on its own thread and signed in with it.
    EXPECT_EQ(Drain(), (Lines{"131 1 0", "133 group 0 g1", "133 contact 0 ann", "133 group 3 g1",
                              "133 contact 0 bob", "133 group 3 g1"}));
    EXPECT_TRUE(account_->IsSignedIn());
    EXPECT_EQ(account_->Info().texts[0], "me@yahoo");
    {
        // Group pointers point into the account's lists, so the lock is held while one is used.
        // The block releases it before Unload empties those lists.
        std::lock_guard lock(account_->ListLock());
        ASSERT_NE(account_->FindGroup("Friends"), nullptr);
        EXPECT_EQ(account_->FindGroup("Friends")->members, (Lines{"ann", "bob"}));
    }

    account_->Unload();
    EXPECT_TRUE(account_->IsTerminated());
    EXPECT_EQ(plugin.Unloads(), unloads + 1);
    // The first call is the sign-in and the second the sign-out, with the same value that SignOut
    // sends in the table of operations below.
    EXPECT_EQ(plugin.TakeCalls(), (Lines{"/SetStatus 0 0", "/SetStatus 1515563606 0"}));
    EXPECT_TRUE(account_->Contacts().empty());
    // Leaves TearDown no account, so it does not unload a second time.
    account_.reset();
}

// Covers a folder that does not exist, a library without the needed entry point and a network
// number outside the four in use. Each must fail at LoadPlugin and leave an account that can still
// be called.
TEST_F(ImAccountTest, AMissingOrForeignLibraryLeavesTheNetworkUnavailable) {
    const struct {
        std::string folder;
        int32_t network;
    } cases[] = {
        {"/nonexistent/plugins", 1},
        {std::string(TORVEX_TEST_PLUGIN_DIR) + "_broken", 1},  // a qY.so without Load
        {TORVEX_TEST_PLUGIN_DIR, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto account = std::make_shared<ImAccount>(posted_.Worker(), c.network,
                                                   std::make_unique<ImCredentials>(),
                                                   ImPluginOptions{c.folder, wait_});
        EXPECT_FALSE(account->LoadPlugin());
        // Signing in after a failed load must post nothing; the single Drain after the loop checks
        // this for all three accounts at once.
        account->SignIn();
        account->Unload();  // nothing to wait for
    }
    EXPECT_TRUE(Drain().empty());
}

// Each case runs one operation on a fresh account and compares the complete list of calls, so an
// extra call fails as surely as a missing one.
TEST_F(ImAccountTest, OperationsCallThePlugInsServicesByNetwork) {
    struct Case {
        int32_t network;
        std::function<void(ImAccount&)> act;
        Lines calls;
    };
    // The same operation takes different forms. Adding "cat" without a message is AddToList with
    // the bare id on network 2, AddToList with a record on network 3 and AuthRequest alone on
    // network 1; on network 4 the case with a message makes both calls.
    const Case cases[] = {
        {3, [](ImAccount& a) { a.SetAwayMessage(2, ""); }, {"/SetStatus 2 0"}},
        {1, [](ImAccount& a) { a.SetAwayMessage(2, "brb"); }, {"/SetAwayMsg 2 brb"}},
        {2, [](ImAccount& a) { a.SendMessage("ann", "hi"); }, {"/SendMsg 0 {ann,0,-,hi}"}},
        {2, [](ImAccount& a) { a.SendTyping("ann"); }, {"/UserIsTyping 0 {ann,0,-,-}"}},
        {4,
         [](ImAccount& a) { a.AddContact("cat", "g1", "hello"); },
         {"/AddToList 0 cat", "/AuthRequest 0 {cat,0,g1,hello}"}},
        {2, [](ImAccount& a) { a.AddContact("cat", "g1", ""); }, {"/AddToList 0 cat"}},
        {3, [](ImAccount& a) { a.AddContact("cat", "g1", ""); }, {"/AddToList 0 {cat,0,g1,}"}},
        {1, [](ImAccount& a) { a.AddContact("cat", "g1", ""); }, {"/AuthRequest 0 {cat,0,g1,}"}},
        {2, [](ImAccount& a) { a.DeleteContact("ann"); }, {"/ContactDeleted ann 0"}},
        {4, [](ImAccount& a) { a.DeleteContact("nobody"); }, {}},
        {3,
         [](ImAccount& a) { a.MoveContact("ann", "Friends", "Work"); },
         {"/MoveContact {ann,Friends,Work} 0"}},
        {3, [](ImAccount& a) { a.RenameGroup("Friends", "Pals"); }, {"/GroupRename Friends Pals"}},
        {1, [](ImAccount& a) { a.Authorize("cat"); }, {}},  // nothing pending
        {2, [](ImAccount& a) { a.BlockContact("bob"); }, {"/BlockContact bob 0"}},
        {2, [](ImAccount& a) { a.UnblockContact("bob"); }, {"/UnBlockContact bob 0"}},
        {1, [](ImAccount& a) { a.SignOut(); }, {"/SetStatus 1515563606 0"}},
    };
    for (const Case& c : cases) {
        // The first expected call names the case in a failure; the two cases that expect no call
        // share "(none)".
        SCOPED_TRACE(c.calls.empty() ? "(none)" : c.calls.front());
        c.act(SignedIn(c.network));
        EXPECT_EQ(plugin_->TakeCalls(), c.calls);
        // SignedIn needs a running host and no account left over, so the fixture is renewed by
        // hand. The last SetUp leaves the host running for gtest's own TearDown.
        TearDown();
        SetUp();
    }
}

// Puts ann into a second group and leaves a request from cat pending, because both operations take
// their arguments from that state.
TEST_F(ImAccountTest, DeletingAndAuthorisingReadTheLists) {
    ImAccount& account = SignedIn(1);
    GroupReportRecord work{0, "g2", "Work"};
    MembershipReportRecord ann_at_work{0, "ann", "g2"};
    AuthReportRecord request{"cat", 2, "let me in"};
    ASSERT_EQ(Report("QCS/New/Group", &work), 1);
    ASSERT_EQ(Report("QCS/Add/Contact", &ann_at_work), 1);
    ASSERT_EQ(Report("QCS/Request/Pending", &request), 1);
    // Ann is listed already, so joining g2 changes only the group and brings no contact line.
    EXPECT_EQ(Drain(), (Lines{"133 group 0 g2", "133 group 3 g2", "138 cat let me in"}));

    account.DeleteContact("ann");
    account.Authorize("cat");
    account.Authorize("cat");  // the request is answered already
    // Ann is in g1 and g2, so deleting her makes one call per group. The first Authorize makes two
    // calls and uses up the request, so the second makes none.
    EXPECT_EQ(plugin_->TakeCalls(), (Lines{"/ContactDeleted ann g1", "/ContactDeleted ann g2",
                                           "/Authorize 0 {cat,0,,}", "/Authorize cat 0"}));
}

TEST_F(ImAccountTest, AttributesAreCopiedByExactNameWithinTheirField) {
    ImAccount& account = SignedIn(2);
    const struct {
        const char* name;
        intptr_t result;
        std::string value;
    } cases[] = {
        {"Host", 1, "relay.test"},
        {"Login", 1, "me@net"},
        {"login", 0, "untouched"},
        {"Nickname", 0, "untouched"},
    };
    for (const auto& c : cases) {
        AttributeRecord record{};
        std::snprintf(record.name, sizeof(record.name), "%s", c.name);
        // Filled beforehand so that a refused lookup can be seen to write nothing: "login" differs
        // from "Login" only in case, returns 0 and leaves the text as it was.
        std::snprintf(record.value, sizeof(record.value), "untouched");
        EXPECT_EQ(Report("QCS/Get/Attribute", &record), c.result) << c.name;
        EXPECT_EQ(record.value, c.value) << c.name;
    }
    (void)account;
}

TEST_F(ImAccountTest, MessagesWaitForTheSignInAndTypingIsAnEmptyMessage) {
    // Without a sign-in report from the plug-in the account stays signed out, which is the state
    // the first half of the test needs.
    SignedIn(2, test::kPluginSilent);  // the plug-in reports nothing by itself
    MessageReportRecord one{"ann", "one", 0, 0, nullptr};
    MessageReportRecord two{"ann", "two", 0, 0, "c1"};
    MessageReportRecord typing{"ann", "", 0, 0, nullptr};
    MessageReportRecord dropped{"ann", "ignored", 0, 2, nullptr};
    SignoutReportRecord signout{1, "not signed in"};
    // All of them are accepted with 1 although nothing is posted yet, so the result alone does not
    // tell whether a message was delivered.
    for (const MessageReportRecord* message : {&one, &two, &typing, &dropped}) {
        ASSERT_EQ(Report("QCS/Message/Received", message), 1);
    }
    ASSERT_EQ(Report("QCS/Signout", &signout), 1);
    EXPECT_TRUE(Drain().empty());

    SigninReportRecord signin{1, 4, "ok", {"me", nullptr, nullptr, nullptr}};
    ASSERT_EQ(Report("QCS/Signin", &signin), 1);
    ASSERT_EQ(Report("QCS/Message/Received", &typing), 1);
    // The sign-in comes first, then the held messages in the order they arrived. The first typing
    // line was held and the second was reported after the sign-in; the message with 2 in its
    // fourth field and the early sign-out leave no line.
    EXPECT_EQ(Drain(), (Lines{"131 1 4", "134 ann  one", "134 ann c1 two", "140 ann", "140 ann"}));
}

// Only a plug-in that registered the search offers it; the users it finds come back one by one,
// then the end.
TEST_F(ImAccountTest, ASearchReachesAPlugInThatOffersItAndItsUsersComeBack) {
    EXPECT_FALSE(SignedIn(3).CanSearch());
    TearDown();
    SetUp();
    ImAccount& msn = SignedIn(2);
    EXPECT_TRUE(msn.CanSearch());
    msn.Search("an");
    EXPECT_EQ(plugin_->TakeCalls(), Lines{"/SearchUsers 0 an"});
    // The results come from the plug-in's thread, so it has to finish before the marker is posted.
    plugin_->Sync();
    EXPECT_EQ(Drain(), (Lines{"159 ann|ann (found)|0", "159 ||1"}));

    // An id of 5000 characters is cut to 4096 and still delivered, with a null name shown as
    // empty. A null id is refused and posts nothing.
    const std::string long_id(5000, 'x');
    SearchResultRecord cut{long_id.c_str(), nullptr, 0};
    SearchResultRecord nothing{nullptr, "name", 0};
    EXPECT_EQ(Report("QCS/Search/Result", &cut), 1);
    EXPECT_EQ(Report("QCS/Search/Result", &nothing), 0);
    EXPECT_EQ(Drain(), Lines{"159 " + std::string(4096, 'x') + "||0"});
}

TEST_F(ImAccountTest, LeavingAGroupDropsContactsAndGroupsByNetwork) {
    struct Case {
        int32_t network;
        Lines events;
        bool ann_listed;
        bool group_listed;
    };
    // On network 1 a contact goes with its last group, and the group goes once it is empty (change
    // 1). Network 2 keeps both, and network 4 drops the contacts but keeps the empty group.
    const Case cases[] = {
        {1,
         {"133 contact 1 ann (Contact removed from last group.)", "133 group 3 g1",
          "133 contact 1 bob (Contact removed from last group.)", "133 group 1 g1"},
         false,
         false},
        {2, {"133 group 3 g1", "133 group 3 g1"}, true, true},
        {4,
         {"133 contact 1 ann (Contact removed from last group.)", "133 group 3 g1",
          "133 contact 1 bob (Contact removed from last group.)", "133 group 3 g1"},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        ImAccount& account = SignedIn(c.network);
        MembershipReportRecord ann_leaves{1, "ann", "g1"};
        MembershipReportRecord bob_leaves{1, "bob", "g1"};
        // Eve is not in the list: her report is accepted, yet it adds no line to the expected
        // events.
        MembershipReportRecord stranger_leaves{1, "eve", "g1"};
        ASSERT_EQ(Report("QCS/Add/Contact", &ann_leaves), 1);
        ASSERT_EQ(Report("QCS/Add/Contact", &bob_leaves), 1);
        ASSERT_EQ(Report("QCS/Add/Contact", &stranger_leaves), 1);
        EXPECT_EQ(Drain(), c.events);
        {
            std::lock_guard lock(account.ListLock());
            EXPECT_EQ(account.FindContact("ann") != nullptr, c.ann_listed);
            EXPECT_EQ(account.FindGroup("Friends") != nullptr, c.group_listed);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(ImAccountTest, StatusReportsChangeOnlyWhatTheyChange) {
    ImAccount& account = SignedIn(3);
    // Ann already has status 0, so this report posts nothing, and neither does the repeated 34
    // further down.
    ContactReportRecord same{0, "ann", "Ann", nullptr, nullptr, nullptr, 0, nullptr};
    ContactReportRecord away{0, "ann", "Renamed", nullptr, nullptr, nullptr, 34, "out"};
    ContactReportRecord away_again{0, "ann", nullptr, nullptr, nullptr, nullptr, 34, "out"};
    // A status of -1 is posted as "34>-1", while the stored status stays 34. The null text leaves
    // the contact's status text empty.
    ContactReportRecord unchanged{0, "ann", nullptr, nullptr, nullptr, nullptr, -1, nullptr};
    ContactReportRecord gone{1, "bob", nullptr, nullptr, nullptr, nullptr, 0, "bye"};
    for (const ContactReportRecord* report : {&same, &away, &away_again, &unchanged, &gone}) {
        ASSERT_EQ(Report("QCS/Status/Change", report), 1);
    }
    EXPECT_EQ(Drain(), (Lines{"133 contact 2 ann 0>34", "133 contact 2 ann 34>-1",
                              "133 contact 1 bob (bye)"}));
    std::lock_guard lock(account.ListLock());
    const ImContact* ann = account.FindContact("ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->status, 34);
    EXPECT_EQ(ann->status_text, "");
    EXPECT_EQ(ann->display_name, "ann");  // a listed contact keeps its name
    // Removing bob also took him out of his group, without a separate line for the group.
    EXPECT_EQ(account.FindGroup("Friends")->members, Lines{"ann"});
}

TEST_F(ImAccountTest, ConferencesTakeOnlyKnownContacts) {
    ImAccount& account = SignedIn(2);
    // Each step carries both kinds of record and fills the one its service reads. The steps build
    // on each other: c1 exists only after ann's invitation, so the order cannot change.
    const struct {
        const char* service;
        ConfEventRecord event;
        ConfInviteRecord invite;
        intptr_t result;
    } steps[] = {
        {"QCS/Conf/Invite", {}, {"c1", "eve", nullptr}, 0},  // a stranger's invitation
        {"QCS/Conf/Invite", {}, {"c1", "ann", "join"}, 1},
        {"QCS/Conf/Invite", {}, {"c1", "ann", nullptr}, 0},  // known already
        {"QCS/Conf/Event", {kImConfInvited, "c1", "bob", nullptr}, {}, 1},
        {"QCS/Conf/Event", {kImConfJoined, "c1", "bob", nullptr}, {}, 1},
        {"QCS/Conf/Event", {kImConfJoined, "c1", "me@net", nullptr}, {}, 0},
        {"QCS/Conf/Event", {kImConfJoined, "c1", "eve", nullptr}, {}, 0},
        {"QCS/Conf/Event", {kImConfInvited, "c2", "bob", nullptr}, {}, 0},
        {"QCS/Conf/Event", {kImConfLeft, "c1", "ann", nullptr}, {}, 1},
    };
    for (const auto& step : steps) {
        const void* record = std::string(step.service) == "QCS/Conf/Invite"
                                 ? static_cast<const void*>(&step.invite)
                                 : static_cast<const void*>(&step.event);
        EXPECT_EQ(Report(step.service, record), step.result) << step.service;
    }
    // Only the five accepted steps could post, and the refused ones must leave no line: the user's
    // own login, the stranger eve and the unknown conference c2.
    EXPECT_EQ(Drain(), (Lines{"142", "141 2 c1 bob", "141 3 c1 bob", "141 4 c1 ann"}));
    std::vector<std::string> participants;
    {
        std::lock_guard lock(account.ListLock());
        ASSERT_TRUE(account.GetConferenceParticipants("c1", participants));
        // Bob was invited and then joined, which takes him off the invited list. Ann has left, so
        // he is the only participant.
        EXPECT_TRUE(account.Conferences().front().invited.empty());
    }
    EXPECT_EQ(participants, Lines{"bob"});

    account.LeaveConference("c1");  // closes it here too
    // The closing event names no participant, hence the blank at the end of the line.
    EXPECT_EQ(Drain(), Lines{"141 1 c1 "});
    std::lock_guard lock(account.ListLock());
    EXPECT_FALSE(account.GetConferenceParticipants("c1", participants));
}

TEST_F(ImAccountTest, ADetachedOrVanishedAccountSendsNothing) {
    ImAccount& account = SignedIn(4);
    account.SetDeliver(false);
    ContactReportRecord cat{0, "cat", "Cat", nullptr, nullptr, nullptr, 16, nullptr};
    // The report is still taken with 1 after delivery is switched off; only the posting stops.
    ASSERT_EQ(Report("QCS/Status/Change", &cat), 1);
    EXPECT_TRUE(Drain().empty());
    {
        std::lock_guard lock(account.ListLock());
        EXPECT_NE(account.FindContact("cat"), nullptr);  // the lists still follow the network
    }

    // A report with the handle of an account that is gone is refused.
    const intptr_t handle = account.Handle();
    account.Unload();
    plugin_->Sync();  // the plug-in's own report of its end has returned
    account_.reset();
    SigninReportRecord signin{1, 0, "", {}};
    // Goes to the registry directly, because the test supplies the old handle itself. The service
    // is still there, so the 0 comes from the handle.
    EXPECT_EQ(
        host_.Registry().CallService("QCS/Signin", reinterpret_cast<uintptr_t>(&signin), handle),
        0);
}

TEST_F(ImAccountTest, ACallBlockedInThePlugInHoldsItsCallerForOneBoundAndLaterCallsQueueBehind) {
    using namespace std::chrono_literals;
    call_wait_ = 300ms;
    ImAccount& account = SignedIn(2);
    // Set after the sign-in, which needs a plug-in that answers.
    plugin_->SetMode(test::kPluginBlocks);

    const auto first = Timed([&] { account.SendMessage("ann", "one"); });
    EXPECT_GE(first, 300ms);  // waited for the call within its bound
    EXPECT_LT(first, 5s);
    // While that call has not returned, callers do not wait for theirs.
    EXPECT_LT(Timed([&] {
                  account.SendNudge("ann");
                  account.SendTyping("bob");
              }),
              300ms);
    // Only the first call has entered the plug-in; the nudge and the typing notice are still
    // queued behind it.
    EXPECT_EQ(CallsReaching(*plugin_, 1), (Lines{"/SendMsg 0 {ann,0,-,one}"}));

    // Released, the plug-in gets the queued calls and the later ones in their order.
    plugin_->SetMode(test::kPluginAnswers);
    account.SendMessage("bob", "two");
    // Three calls are awaited by polling, since the queued ones run after their callers have
    // returned.
    EXPECT_EQ(CallsReaching(*plugin_, 3), (Lines{"/SendNudge ann 0", "/UserIsTyping 0 {bob,0,-,-}",
                                                 "/SendMsg 0 {bob,0,-,two}"}));
}

}  // namespace
}  // namespace torvex
