/*
 * Drives the network table with test plug-ins and a recording host in place of the core. A test
 * calls the table, the plug-ins answer by posting commands, and Pump hands those to the table's
 * handlers on the test's own thread, in the order they were queued. What comes out is compared as
 * text: the host's events and reports on one side, the calls that reached each plug-in on the
 * other. The last two tests measure time against the one-second bound given to the table, with
 * plug-ins that stay silent or block.
 */
#include "im/im_network_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/im_account.h"
#include "im/im_network_event.h"
#include "platform/headless/file_audio_backend.h"
#include "platform/headless/scripted_audio_devices.h"
#include "services/audio_player.h"
#include "tests/support/posted_commands.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_plugin_control.h"

namespace torvex {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Must not be a type that Dispatch handles, because Pump stops at the first command carrying it.
constexpr uint32_t kMarker = 9999;

std::string ReadBytes(const std::string& path) {
    // Binary mode keeps the bytes as they are on each platform, since sound files are compared
    // whole.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The core's part, recorded.
class JournalHost : public ImNetworkTable::Host, public test::RecordingHost {
public:
    CommandWorker* Worker() const override { return worker; }
    void RememberedImAccount(std::string_view code, std::string& login,
                             std::string& password) override {
        std::lock_guard lock(mutex);
        std::vector<std::string> pieces;
        // The stored value is Base64 of "login|password". Missing pieces come back empty, so
        // "gus|" gives the login "gus" and no password, and an unknown code gives two empty texts.
        const std::string decoded = Base64Decode(remembered[std::string(code)]);
        SplitString(pieces, decoded.c_str(), '|');
        login = pieces.size() > 0 ? pieces[0] : "";
        password = pieces.size() > 1 ? pieces[1] : "";
    }
    void RememberImAccount(std::string_view code, std::string_view value) override {
        std::lock_guard lock(mutex);
        // Stores the value as it comes, already encoded. An empty value is how an account is
        // forgotten; nothing here erases an entry.
        remembered[std::string(code)] = value;
    }
    bool TakesEvents() override { return takes_events; }
    AudioPlayer* Player() override { return player; }
    std::string ImPluginFolder() const override { return TORVEX_TEST_PLUGIN_DIR; }
    std::string NudgeSoundPath() const override { return TORVEX_BUZZ_WAV; }

    CommandWorker* worker = nullptr;
    AudioPlayer* player = nullptr;
    bool takes_events = true;
    std::mutex mutex;
    std::map<std::string, std::string> remembered;

private:
    // Turns an event into "event", its type, its network, the texts that are set, the value and
    // perhaps "flag". A message from eve in a conference reads "event 37 1 eve eve hi all c9 0".
    std::string DescribeEvent(const CoreEvent& event) const override {
        // The cast is unchecked, so the host may be given only events that are ImNetworkEvent
        // objects.
        const auto& e = static_cast<const ImNetworkEvent&>(event);
        std::string line = "event " + std::to_string(e.GetType()) + " " + std::to_string(e.network);
        for (const std::string* text : {&e.chat_key, &e.name, &e.plain_text, &e.conference_key}) {
            // Empty texts are left out, so the position of a word in a line does not tell which
            // field it came from.
            if (!text->empty()) {
                line += " " + *text;
            }
        }
        return line + " " + std::to_string(e.value) + (e.flag ? " flag" : "");
    }
};

class ImNetworkTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The worker is set before Start, so the table finds it from its first step on.
        host_.worker = posted_.Worker();
        table_.Start();
    }
    // Some tests stop the table themselves, so a second Stop has to be harmless.
    void TearDown() override { table_.Stop(); }

    // Loads the network's plug-in on first use and keeps it for the test. The mode is set on each
    // call, so a plain Plugin(3) puts a silent plug-in back to answering.
    test::TestPlugin& Plugin(int32_t network, int32_t mode = test::kPluginAnswers) {
        auto& plugin = plugins_[network];
        if (!plugin) {
            plugin = std::make_unique<test::TestPlugin>(TORVEX_TEST_PLUGIN_DIR, network);
            plugin->TakeCalls();  // what an earlier test in this process left
        }
        plugin->SetMode(mode);
        return *plugin;
    }

    // Runs the commands the plug-ins posted through the table's handlers, as the worker would.
    void Pump() {
        // Syncing comes before the marker is posted, so that the answers the plug-ins have given
        // by then lie ahead of it in the queue.
        for (auto& [network, plugin] : plugins_) {
            plugin->Sync();
        }
        posted_.Worker()->Post(std::make_unique<CoreCommand>(kMarker));
        // Ends at the marker, or when no command arrives in time. What is posted while these
        // commands run lands behind the marker and waits for the next Pump.
        while (std::unique_ptr<CoreCommand> command = posted_.Next(10000)) {
            if (command->GetType() == kMarker) {
                return;
            }
            Dispatch(*command);
        }
    }

    // The type decides the cast, so each case must name the class that is posted with it.
    // Presence, pending authorisation and rename share one class and one handler.
    void Dispatch(CoreCommand& command) {
        switch (command.GetType()) {
            case CMD_IMNET_SIGNED_IN:
                return table_.OnSignInResult(static_cast<ImSignedInCommand&>(command));
            case CMD_IMNET_SIGNED_OUT:
                return table_.OnSignedOut(static_cast<ImSignedOutCommand&>(command));
            case CMD_IMNET_CONTACTS_CHANGED:
                return table_.OnContactListChanged(static_cast<ImContactsChangedCommand&>(command));
            case CMD_IMNET_MESSAGE:
                return table_.OnMessageReceived(static_cast<ImMessageCommand&>(command));
            case CMD_IMNET_PRESENCE:
            case CMD_IMNET_AUTH_PENDING:
            case CMD_IMNET_RENAME:
                return table_.OnContactChanged(static_cast<ImEventCommand&>(command));
            case CMD_IMNET_TYPING:
                return table_.OnTyping(static_cast<ImTypingCommand&>(command));
            case CMD_IMNET_CONF_EVENT:
                return table_.OnConferenceEvent(static_cast<ImConfEventCommand&>(command));
            case CMD_IMNET_CONF_INVITE:
                return table_.OnConferenceInvite(static_cast<ImConfInviteCommand&>(command));
            case CMD_IMNET_NUDGE:
                return table_.OnNudge(static_cast<ImNudgeCommand&>(command));
            case CMD_IMNET_SEARCH_RESULT:
                return table_.OnSearchResult(static_cast<ImSearchResultCommand&>(command));
            case CMD_IMNET_AUTO_SIGNIN:
                return table_.AutoSignIn();
            default:
                return;
        }
    }

    int32_t State(int32_t type) {
        // The state is copied out under the table's lock, so no reference to the slot is used
        // after the lock is released.
        std::lock_guard lock(table_.Lock());
        return table_.Slot(type)->state;
    }

    // Signs in to the network and lets its plug-in play its network.
    void SignedIn(int32_t type) {
        Plugin(type);
        // The login "me@net" matters later: adding a contact of that name is refused as one's own.
        ASSERT_TRUE(table_.SignIn(type, "me@net", "pw", false));
        Pump();
        ASSERT_EQ(State(type), IMSLOT_SIGNED_IN);
        // Empties both journals, the host's here and the plug-in's next, so a test sees only what
        // follows the sign-in.
        host_.Take();
        Plugin(type).TakeCalls();
    }

    // Declared first and so destroyed last, after the table and the plug-ins that use its worker.
    test::PostedCommands posted_;
    std::unique_ptr<JournalHost> made_host_ = std::make_unique<JournalHost>();
    // Bound before the host is moved into the table on the next line. The object stays where it
    // is, so the reference remains good for as long as the table owns it, while made_host_ is
    // empty.
    JournalHost& host_ = *made_host_;
    // The one second is the bound the timing tests measure; their limits have to change along with
    // it.
    ImNetworkTable table_{std::move(made_host_), 1s};
    std::map<int32_t, std::unique_ptr<test::TestPlugin>> plugins_;
};

TEST_F(ImNetworkTableTest, AutomaticSignInTriesTheRememberedNetworksInCodeOrder) {
    // The number is the length of the text, 8 for "yuri|pw1". The codes sort as IMCA, IMCG, IMCY,
    // which puts network 4 ahead of network 1.
    host_.RememberImAccount("IMCY", Base64Encode("yuri|pw1", 8));
    host_.RememberImAccount("IMCA", Base64Encode("al|pw4", 6));
    host_.RememberImAccount("IMCG", Base64Encode("gus|", 4));  // no password: skipped
    // The server name ends at the blank, giving "login.aol.test", "SP" gives the port, and the
    // piece without a known key is ignored.
    table_.SetServerParameters(4, "SN=login.aol.test extra|SP=5190|other");
    Plugin(1);
    Plugin(4);
    table_.PostAutoSignIn();
    Pump();  // the automatic sign-in
    Pump();  // the plug-ins' answers

    // Network 4 first, one refresh each; then the two plug-ins answer, in either order.
    const Lines seen = host_.Take();
    // Asserted because the next line copies the first two entries.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(Lines(seen.begin(), seen.begin() + 2), (Lines{"report 1 4 129", "report 1 1 129"}));
    for (const char* signed_in : {"event 36 4 0 flag", "event 36 1 0 flag"}) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), signed_in), 1) << signed_in;
    }
    EXPECT_EQ(State(4), IMSLOT_SIGNED_IN);
    // Network 3 was remembered without a password, so its slot stays as it was created.
    EXPECT_EQ(State(3), IMSLOT_CREATED);
    std::lock_guard lock(table_.Lock());
    const ImCredentials& sent = table_.Slot(4)->account->Credentials();
    EXPECT_EQ(sent.server_name, "login.aol.test");
    EXPECT_EQ(sent.server_port, "5190");
    EXPECT_EQ(sent.auth_server_name, "");
    EXPECT_EQ(sent.sign_in_status, 16u);
    // The parameters were set for network 4 and must not show up at network 1.
    EXPECT_EQ(table_.Slot(1)->account->Credentials().server_name, "");
}

TEST_F(ImNetworkTableTest, ASuccessfulSignInRemembersOrForgetsAndAFailedOneUnloads) {
    Plugin(2);
    ASSERT_TRUE(table_.SignIn(2, "mo@msn", "secret", true));
    Plugin(3, test::kPluginRefuses);
    ASSERT_TRUE(table_.SignIn(3, "gus", "pw", false));
    // Stored after the call but before the plug-in's refusal is handled, so any change made by
    // that outcome would be seen.
    host_.RememberImAccount("IMCG", "old");
    Pump();
    EXPECT_EQ(Base64Decode(host_.remembered["IMCM"]), "mo@msn|secret");
    EXPECT_EQ(host_.remembered["IMCG"], "old");  // a refused sign-in changes nothing stored
    EXPECT_EQ(State(3), IMSLOT_SIGNED_OUT);
    EXPECT_EQ(Plugin(3).TakeCalls(), (Lines{"/SetStatus 31 0"}));

    // The second sign-in without remember forgets.
    table_.SignOut(2);
    Pump();
    EXPECT_EQ(State(2), IMSLOT_SIGNED_OUT);
    ASSERT_TRUE(table_.SignIn(2, "mo@msn", "secret", false));
    Pump();
    // A successful sign-in without remembering overwrites the stored account with an empty value.
    EXPECT_EQ(host_.remembered["IMCM"], "");
}

TEST_F(ImNetworkTableTest, GroupAndContactChecksAnswerBeforeThePlugInIsCalled) {
    // Sets up the contact list that the checks below are answered from.
    SignedIn(1);
    AuthReportRecord asking{"cat", 2, "hi"};
    AuthReportRecord waiting{"bob", 2, ""};  // bob's authorisation state becomes 2
    ASSERT_EQ(Plugin(1).Report("QCS/Request/Pending", &asking), 1);
    ASSERT_EQ(Plugin(1).Report("QCS/Request/Pending", &waiting), 1);
    AuthReportRecord bob_state{"bob", 1, nullptr};
    ASSERT_EQ(Plugin(1).Report("QCS/Request/Pending", &bob_state), 1);
    Pump();

    // Names are compared without regard to case, so "FRIENDS" meets the existing "Friends" and is
    // refused.
    EXPECT_FALSE(table_.AddGroup(1, "FRIENDS"));
    EXPECT_TRUE(table_.AddGroup(1, "Work"));
    EXPECT_FALSE(table_.IsGroupEmpty(1, "Friends"));
    // An unknown group counts as empty.
    EXPECT_TRUE(table_.IsGroupEmpty(1, "Nobody"));
    EXPECT_FALSE(table_.DeleteGroup(1, "Friends"));
    EXPECT_TRUE(table_.IsGroupEmpty(2, "Friends"));  // not signed in
    EXPECT_FALSE(table_.DeleteGroup(2, "Friends"));

    const struct {
        std::string contact;
        bool added;
        int32_t code;
    } cases[] = {{"ann", false, -1},
                 {"bob", false, -3},
                 {"ME@NET", false, -2},
                 {"CAT", false, -4},
                 {"dan", true, 7}};
    for (const auto& c : cases) {
        // Starts at 7 so that the successful case can show the code is left untouched: "dan" is
        // added and 7 remains.
        int32_t code = 7;
        // Each refusal has its own code: -1 for ann, -3 for bob, -2 for one's own login in
        // capitals, and -4 for cat, whose request is waiting, again whatever the case.
        EXPECT_EQ(table_.AddContact(1, c.contact, "g1", code), c.added) << c.contact;
        EXPECT_EQ(code, c.code) << c.contact;
    }
    // Without a source group the move becomes a plain addition to "Work"; the next call names the
    // source and goes out as a move.
    table_.MoveContact(1, "ann", "", "Work");
    table_.MoveContact(1, "ann", "Friends", "Work");
    table_.BlockContact(1, "ann", 2);
    table_.SendConferenceAction(1, "c1", 7);
    // The list is exact, so the refused calls and the conference action 7 are shown not to have
    // reached the plug-in.
    EXPECT_EQ(
        Plugin(1).TakeCalls(),
        (Lines{"/GroupAdd Work 0", "/AuthRequest 0 {dan,0,g1,}", "/AddContactToGroup ann Work",
               "/MoveContact {ann,Friends,Work} 0", "/UnBlockContact ann 0"}));
}

TEST_F(ImNetworkTableTest, EventsReachTheUserInterfaceOnlyFromASignedInNetwork) {
    SignedIn(1);
    auto& plugin = Plugin(1);
    ContactReportRecord ann_away{0, "ann", nullptr, nullptr, nullptr, nullptr, 0x5A55AA56, nullptr};
    ContactReportRecord ann_back{0, "ann", nullptr, nullptr, nullptr, nullptr, 0, nullptr};
    MessageReportRecord hello{"ann", "a \\\\ b", 0, 0, nullptr};
    // Eve is not a contact, so this message is dropped, while her message within conference "c9"
    // gets through.
    MessageReportRecord stranger{"eve", "spam", 0, 0, nullptr};
    MessageReportRecord in_conference{"eve", "hi all", 0, 0, "c9"};
    // A message with an empty text is taken as a sign of typing and comes out as event 41, not as
    // a message.
    MessageReportRecord typing{"bob", "", 0, 0, nullptr};
    ConfInviteRecord invite{"c9", "bob", "join us"};
    ConfEventRecord joined{kImConfJoined, "c9", "ann", nullptr};
    for (const auto& [service, record] : std::vector<std::pair<const char*, const void*>>{
             {"QCS/Status/Change", &ann_away},
             {"QCS/Status/Change", &ann_back},
             {"QCS/Message/Received", &hello},
             {"QCS/Message/Received", &stranger},
             {"QCS/Message/Received", &in_conference},
             {"QCS/Message/Received", &typing},
             {"QCS/Conf/Invite", &invite},
             {"QCS/Conf/Event", &joined},
             {"QCS/Nudge/Received", "bob"},
         }) {
        plugin.Report(service, record);
    }
    Pump();
    // Both status changes give event 40 and a report, but only ann's return adds event 38. The
    // invitation gives two events, 43 and 44.
    EXPECT_EQ(host_.Take(),
              (Lines{"event 40 1 ann 0", "report 1 1 129", "event 38 1 ann ann 0",
                     "event 40 1 ann 0", "report 1 1 129", "event 37 1 ann ann a \\ b 0",
                     "event 37 1 eve eve hi all c9 0", "event 41 1 bob 0", "event 43 1 c9 bob c9 1",
                     "event 44 1 c9 0", "event 45 1 c9 ann 0", "event 46 1 bob 0"}));

    // Signed out, the same reports reach no one.
    table_.SignOut(1);
    Pump();
    EXPECT_EQ(host_.Take(), (Lines{"report 1 1 130", "event 42 1 0"}));
    EXPECT_EQ(plugin.Report("QCS/Nudge/Received", "bob"), 0);  // the account is gone
}

// A network searches only while signed in and only when its plug-in offers it; the users found
// reach the user interface, the last with the end.
TEST_F(ImNetworkTableTest, ASearchReachesOnlyASignedInNetworkThatOffersIt) {
    EXPECT_FALSE(table_.CanSearch(2));
    SignedIn(2);
    SignedIn(3);
    EXPECT_TRUE(table_.CanSearch(2));
    // Signed in as well, but this plug-in does not offer a search, so being signed in is not
    // enough.
    EXPECT_FALSE(table_.CanSearch(3));
    table_.Search(2, "bo");
    Pump();
    // The user found and the end are separate events; the end carries the flag and no name.
    EXPECT_EQ(host_.Take(), (Lines{"event 18 2 bob bob (found) 0", "event 18 2 0 flag"}));

    table_.SignOut(2);
    Pump();
    host_.Take();
    EXPECT_FALSE(table_.CanSearch(2));
    SearchResultRecord late{"ann", nullptr, 1};
    EXPECT_EQ(Plugin(2).Report("QCS/Search/Result", &late), 0);  // the account is gone
}

TEST_F(ImNetworkTableTest, ANudgePlaysTheBuzzOnlyWhileTheUserInterfaceListens) {
    testing::TempFolder sink;
    platform::ScriptedAudioDevices devices;
    // Made after the folder and the devices it uses, so it is destroyed before them.
    AudioPlayer player(posted_.Worker(), "root",
                       std::make_unique<platform::FileAudioBackend>(devices, sink.Path().string()));
    ASSERT_TRUE(player.Init());
    host_.player = &player;
    SignedIn(2);
    host_.takes_events = false;
    Plugin(2).Report("QCS/Nudge/Received", "ann");
    Pump();
    // The nudge came while the host takes no events, so no sound file may have been written.
    EXPECT_TRUE(std::filesystem::is_empty(sink.Path()));
    host_.takes_events = true;
    Plugin(2).Report("QCS/Nudge/Received", "ann");
    Pump();
    EXPECT_EQ(host_.Take(), (Lines{"event 46 2 ann 0"}));
    // The first sound written must match the buzz file byte for byte.
    EXPECT_EQ(ReadBytes((sink.Path() / "1.snd").string()), ReadBytes(TORVEX_BUZZ_WAV));
    player.Shutdown();
}

TEST_F(ImNetworkTableTest, AStuckPlugInFreezesNeitherTheWindowNorTheWorker) {
    // Counted beforehand, so the end of the test can compare instead of expecting a fixed number.
    const int32_t unloads = Plugin(3, test::kPluginSilent).Unloads();
    ASSERT_TRUE(table_.SignIn(3, "gus", "pw", false));
    Pump();
    EXPECT_EQ(State(3), IMSLOT_SIGNING_IN);  // no answer ever comes

    // Stopping waits for the plug-in within its bound only, and meanwhile the lock is free for
    // the window's calls.
    const auto started = std::chrono::steady_clock::now();
    // Stops on another thread so that this one can keep calling the table in the meantime.
    auto stopping = std::async(std::launch::async, [this] { table_.Stop(); });
    std::chrono::steady_clock::duration longest{};
    while (stopping.wait_for(1ms) != std::future_status::ready) {
        const auto call = std::chrono::steady_clock::now();
        // Each call is timed by itself. If Stop held the lock while waiting, one of them would
        // take about a second and exceed the 500 ms allowed.
        table_.SendMessage(3, "ann", "still there?");
        longest = std::max(longest, std::chrono::steady_clock::now() - call);
    }
    stopping.get();
    const auto stopped = std::chrono::steady_clock::now() - started;
    // A little under the one second, to leave room for timer differences.
    EXPECT_GE(stopped, 900ms);  // the bound was waited for
    EXPECT_LT(stopped, 5s);
    EXPECT_LT(longest, 500ms);
    EXPECT_EQ(Plugin(3).Unloads(), unloads);  // never unloaded under its own threads
}

TEST_F(ImNetworkTableTest, PlugInsStuckInACallOrSilentCostTheWindowAndTheStopOneBound) {
    for (const int32_t type : {2, 3, 4}) {
        SignedIn(type);
    }
    // The modes are changed after all three sign-ins, because signing in needs plug-ins that
    // answer and sets them to that mode.
    Plugin(2, test::kPluginSilent);
    Plugin(3, test::kPluginSilent);
    Plugin(4, test::kPluginBlocks);

    // The window's first call into the blocked plug-in waits for one call bound; the next ones do
    // not wait for it at all.
    const auto send = [&] {
        const auto start = std::chrono::steady_clock::now();
        table_.SendMessage(4, "ann", "anyone?");
        return std::chrono::steady_clock::now() - start;
    };
    const auto first = send();
    EXPECT_GE(first, 900ms);
    EXPECT_LT(first, 5s);
    // The plug-in is already known to be stuck, so this call must return well within the bound.
    EXPECT_LT(send(), 500ms);

    // None of the three reports its end; they are waited for together, for one bound in all.
    const auto started = std::chrono::steady_clock::now();
    table_.Stop();
    const auto stopped = std::chrono::steady_clock::now() - started;
    EXPECT_GE(stopped, 900ms);
    // Waiting for the three one after another would take about three seconds, so staying under two
    // shows the wait is shared.
    EXPECT_LT(stopped, 2s);

    // Released, the plug-in returns from the one call that reached it; what was queued behind
    // it finds the host gone.
    Plugin(4, test::kPluginAnswers);
    // Two messages were sent but a single call is recorded, that of the first.
    EXPECT_EQ(Plugin(4).TakeCalls(), Lines{"/SendMsg 0 {ann,0,-,anyone?}"});
}

}  // namespace
}  // namespace torvex
