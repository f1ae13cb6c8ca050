/*
 * Drives a CallTable through invitations, answers, holds, conferences and resets, and checks what
 * it leaves behind in its own state and in a journal kept by the fake host. Each test builds a
 * JournalHost, hands it to the table and then works the host through a reference: it changes
 * contacts or media there and reads back filtered journal lines. Tests that need running calls and
 * sound use ConferenceSide, which puts a recording voice engine behind the media manager and folds
 * both journals into short phrases. Many checks compare whole filtered lists, so an extra event
 * fails them as surely as a missing one.
 */
#include "calls/call_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/call_documents.h"
#include "calls/call_events.h"
#include "calls/call_hold_messages.h"
#include "calls/call_log_commands.h"
#include "calls/media_manager.h"
#include "foundation/text_helpers.h"
#include "platform/file_registry.h"
#include "tests/calls/journal_host.h"
#include "tests/support/recording_voice_engine.h"

namespace torvex {
namespace {

using test::JournalHost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Builds a contact whose invitation can ring. The refusal test spoils one field of it at a time,
// so the values given here have to stay acceptable ones. The last name repeats the login, which is
// why alice shows up as "First alice" in the event lines.
ContactRecord Contact(const std::string& login, const std::string& cid) {
    ContactRecord contact;
    contact.login_id = login;
    contact.cid = cid;
    contact.aid = "AID-OF-" + login + "-0000000000000";
    contact.first_name = "First";
    contact.last_name = login;
    contact.presence = 1;
    contact.ip = "127.77.9.1";
    contact.nat_ip = "127.77.9.1";
    return contact;
}

constexpr char kMedia[] = "127.77.9.1:20000:1";

TEST(CallTableTest, TheVolumesAreTheSessionsMediaManagersAndMissingWithoutOne) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object
    // where it is, so the reference stays valid for as long as the table owns the host.
    JournalHost& host = *made_host;
    CallTable table(std::move(made_host));
    table.SetSpeakerVolume(20);
    EXPECT_EQ(table.SpeakerVolume(), -1);

    // The media manager arrives after the table was built, so this passes only if the table asks
    // its host for the manager on each use instead of keeping the answer from construction.
    host.media = std::make_unique<MediaManager>(nullptr, host.registry);
    table.SetSpeakerVolume(20);
    table.SetMicVolume(30);
    EXPECT_EQ(table.SpeakerVolume(), 20);
    EXPECT_EQ(table.MicVolume(), 30);

    // One line per volume call: the first set and get found no manager, then two sets and two gets
    // found one, which makes two "no media" and four "media".
    EXPECT_THAT(host.Lines({"media"}),
                ElementsAre("no media", "no media", "media", "media", "media", "media"));
}

TEST(CallTableTest, TheStartForgetsTheDialledNumbersAndTheResetTheWholeSession) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    CallTable table(std::move(made_host));
    // Gives every piece of state checked below a value that differs from empty. The ASSERT inside
    // leaves just this lambda when it fails, not the test around it.
    const auto fill = [&table] {
        table.AddLastNumbers({"1", "2"});
        table.AddCallReportIds({"w1"});
        table.AddMediaRelayPort("127.77.5.1", 4000);
        table.SetBusy(true);
        ASSERT_TRUE(
            table.ParseAddCallLogResponse("<torvex><CLOG><ID>5</ID><T>2</T></CLOG></torvex>"));
    };
    fill();
    // Start clears the dialled numbers and nothing else that is checked here. The one missed call
    // comes from the log entry of type 2 that fill added.
    table.Start();
    EXPECT_THAT(table.LastNumbers(), IsEmpty());
    EXPECT_THAT(table.CallReportIds(), ElementsAre("w1"));
    EXPECT_TRUE(table.IsBusy());
    EXPECT_EQ(table.Counters().missed, 1);

    // Filled again because Start emptied the dialled numbers; without this the check after Reset
    // would pass on a list that was already empty.
    fill();
    // Only a log the service gave in full counts as loaded, until the session's reset.
    EXPECT_FALSE(table.ParseCallLogsResponse("<torvex><err/></torvex>"));
    EXPECT_FALSE(table.CallLogsLoaded());
    ASSERT_TRUE(table.ParseCallLogsResponse("<torvex><CLOG><ID>6</ID><T>0</T></CLOG></torvex>"));
    EXPECT_TRUE(table.CallLogsLoaded());
    table.Reset();
    EXPECT_FALSE(table.CallLogsLoaded());
    EXPECT_THAT(table.LastNumbers(), IsEmpty());
    EXPECT_THAT(table.CallReportIds(), IsEmpty());
    EXPECT_THAT(table.MediaRelayPorts(), IsEmpty());
    EXPECT_FALSE(table.IsBusy());
    EXPECT_EQ(table.Counters().missed, 0);
    // Neither asks anything of the core.
    EXPECT_THAT(host.journal, IsEmpty());
}

// Every refused invitation leaves no record, rings nothing and tells the user interface
// nothing; the caller hears REJECT_CALL when the store holds it, and the refusal is logged as a
// missed call but for a conference invitation, whose own issue comes later.
TEST(CallTableTest, RefusedInvitationsLeaveNoCall) {
    // The setup gets both host and table because some conditions live in the host, such as the
    // contacts or a voicemail recording, and others in the table, such as the busy flag or calls
    // already present.
    struct Case {
        const char* name;
        std::function<void(JournalHost&, CallTable&)> setup;
        std::string media = kMedia;
        std::string payload;
        std::vector<std::string> expected;
    };
    const std::string reject =
        "to cid-alice: <torvex><REJECT_CALL><Key>k9</Key></REJECT_CALL></torvex>";
    const std::string missed = "command 54 alice type 2";
    // Returns a setup that makes one more contact and lets it call. The inner lambda copies the
    // login, since it runs after the outer parameter is gone.
    const auto ringing_from = [](const std::string& login) {
        return [login](JournalHost& host, CallTable& table) {
            host.contacts.push_back(Contact(login, "cid-" + login));
            table.OnInvite("cid-" + login, login, "k-" + login, kMedia, "");
        };
    };
    // The expected lines are in journal order: the missed call is logged before the rejection is
    // sent. A stranger gets no rejection but is still logged. The conference invitation without a
    // key is logged as missed like an ordinary call.
    const Case cases[] = {
        {"do not disturb",
         [](JournalHost&, CallTable& table) { table.SetBusy(true); },
         kMedia,
         "",
         {missed, reject}},
        {"voice mail being recorded",
         [](JournalHost& host, CallTable&) { host.recording_voicemail = true; },
         kMedia,
         "",
         {missed, reject}},
        {"the call limit",
         [&](JournalHost& host, CallTable& table) {
             // Carol and dave take up the places, so alice's invitation is the third call and is
             // refused.
             ringing_from("carol")(host, table);
             ringing_from("dave")(host, table);
         },
         kMedia,
         "",
         {missed, reject}},
        {"not a contact",
         [](JournalHost& host, CallTable&) { host.contacts.clear(); },
         kMedia,
         "",
         {"command 54 alice type 2"}},
        {"blocked",
         [](JournalHost& host, CallTable&) { host.contacts[0].blocked = 1; },
         kMedia,
         "",
         {missed, reject}},
        {"offline",
         [](JournalHost& host, CallTable&) { host.contacts[0].presence = 0; },
         kMedia,
         "",
         {missed, reject}},
        {"unreachable",
         [](JournalHost& host, CallTable&) { host.contacts[0].reachability = 1; },
         kMedia,
         "",
         {missed, reject}},
        {"no usable media",
         [](JournalHost&, CallTable&) {},
         "127.77.9.1:0:1",
         "",
         {missed, reject}},
        {"a codec of neither kind", [](JournalHost&, CallTable&) {}, "", "", {missed, reject}},
        {"a conference invitation without a key",
         [](JournalHost&, CallTable&) {},
         kMedia,
         "<torvex><ConferenceCall/></torvex>",
         {missed, reject}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
        JournalHost& host = *made_host;
        // Alice goes in before the setup runs, because the setups reach her as contacts[0].
        host.contacts.push_back(Contact("alice", "cid-alice"));
        CallTable table(std::move(made_host));
        c.setup(host, table);
        // Counted after the setup, which may have left calls of its own, as the call limit row
        // does. The journal is cleared at the same point so that the setup's rings and events
        // don't reach the comparison.
        const int32_t before = table.Count();
        host.journal.clear();
        table.OnInvite("cid-alice", "alice", "k9", c.media, c.payload);
        EXPECT_EQ(table.Count(), before);
        // "k9" picks out the rejection, whose key sits in the middle of the line. "event" and
        // "ring" are there to catch lines that no row expects, so a refused call that still rang
        // would fail here.
        EXPECT_THAT(host.Lines({"k9", "command", "event", "ring"}), ElementsAreArray(c.expected));
    }
}

// A call with a contact ends only by a message from that contact: another contact who knows the
// key changes nothing.
TEST(CallTableTest, OnlyTheCallsPeerEndsOrAnswersIt) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    host.contacts = {Contact("alice", "cid-alice"), Contact("carol", "cid-carol")};
    CallTable table(std::move(made_host));
    table.OnInvite("cid-alice", "alice", "k1", kMedia, "");
    // Carol names alice as the writer: the invitation is dropped, not refused.
    table.OnInvite("cid-carol", "alice", "k2", kMedia, "");
    // One event for two invitations: k2 left no trace. The line carries the key, the login, and
    // the first and last name.
    EXPECT_THAT(host.Lines({"event"}), ElementsAre("event 6 k1 alice First alice"));

    table.OnEnded("cid-carol", "k1");
    table.OnRejected("cid-carol", "k1");
    table.OnAnswered("cid-carol", "k1", kMedia);
    EXPECT_EQ(table.Count(), 1);

    // Drops the event of the invitation, so the list below holds just what the ending itself
    // caused.
    host.journal.clear();
    table.OnEnded("cid-alice", "k1");
    EXPECT_EQ(table.Count(), 0);
    // A missed incoming call: logged as missed, no voicemail offer, no usage for a call that
    // never connected.
    EXPECT_THAT(host.Lines({"event", "command", "usage"}),
                ElementsAre("command 54 alice type 2", "usage 0", "event 10 k1"));
}

// A table whose calls run on a recording voice engine, with three contacts to call.
struct ConferenceSide {
    ConferenceSide() {
        // The codecs must be in the script before Init runs further down, as the media manager is
        // started against this engine.
        sound.script->codecs = {{97, "iLBC", 8000, 160, 1, 13300},
                                {98, "IPCMWB", 16000, 320, 1, 32000}};
        host.contacts = {Contact("alice", "cid-alice"), Contact("carol", "cid-carol"),
                         Contact("dave", "cid-dave")};
        host.ports = std::make_unique<PortTable>(host.address.local_ip);
        host.media = std::make_unique<MediaManager>(&sound, host.registry);
        // EXPECT is used since googletest's fatal ASSERT macros can't be used in a constructor.
        EXPECT_TRUE(host.media->Init(""));
    }
    // Ends remaining calls in the destructor body, while every member still exists.
    ~ConferenceSide() { table.EndAll(); }

    // What the user hears and sees of the conference's end, its recording and its calls, in
    // order: "conference ended", "recording stopped", "hold music", "rings LOGIN",
    // "refused KEY" and "missed LOGIN".
    std::vector<std::string> Seen() {
        // The host's journal is read to its end before the engine's, so recording and hold music
        // phrases come after all host phrases, whatever the real order between the two was.
        std::vector<std::string> seen;
        for (const std::string& line : host.journal) {
            if (line == "event 20") {
                seen.push_back("conference ended");
            } else if (line.starts_with("ring ")) {
                seen.push_back("rings " + line.substr(5));
            } else if (const size_t key = line.find("<REJECT_CALL><Key>"); key != line.npos) {
                // The searched tags are 18 characters long, so the key starts at key + 18 and runs
                // to the next '<'. For k-carol that gives a length of 7.
                seen.push_back("refused " +
                               line.substr(key + 18, line.find('<', key + 18) - key - 18));
            } else if (line.starts_with("command 54 ") && line.ends_with(" type 2")) {
                // Cuts 11 characters of prefix and 7 of suffix, 18 in all: "command 54 carol type
                // 2" has 23 characters, which leaves the 5 of "carol". Log entries of other types,
                // such as those of outgoing legs, are skipped.
                seen.push_back("missed " + line.substr(11, line.size() - 18));
            }
        }
        for (const std::string& line : sound.script->Journal()) {
            if (line == "StopRecordingCall") {
                seen.push_back("recording stopped");
            } else if (line.starts_with("PlayPCMAsMicrophone")) {
                seen.push_back("hold music");
            }
        }
        return seen;
    }
    // Both journals have to go, or engine lines from an earlier step would turn up in the next
    // Seen.
    void Clear() {
        host.journal.clear();
        sound.script->Clear();
    }

    void Invite(const std::string& login, const std::string& key, const std::string& payload = {}) {
        table.OnInvite("cid-" + login, login, key, kMedia, payload);
    }

    // Declaration order matters here. The sound system comes first and so is destroyed last, after
    // the table and the host whose media manager points to it. The host reference must likewise be
    // bound before the table takes the pointer.
    test::RecordingSoundSystem sound;
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    CallTable table{std::move(made_host)};
};

// The user's conference ends, with its recording, on every path that ends its legs, and a
// conference call of someone else's is held in silence; afterwards the next call rings and the
// next conference starts.
TEST(CallTableTest, TheConferenceAndItsRecordingEndWhereverTheirCallsEnd) {
    struct Case {
        const char* name;
        std::function<void(ConferenceSide&)> act;
        std::vector<std::string> seen;
    };
    const std::vector<std::string> both = {"cid-alice", "cid-carol"};
    // Payload of a conference that someone else hosts. The user is just a party to it, so the row
    // using it expects HoldsConference to stay false.
    const std::string invitation =
        WriteConferenceCall("0123456789ABCDEF", "conf-1", "Alice Able", {"Carol Cole"});
    const Case cases[] = {
        {"all calls end (sign-out, going hidden)",
         [&](ConferenceSide& side) {
             ASSERT_TRUE(side.table.StartConference(both));
             side.table.EndAll();
         },
         {"conference ended"}},
        {"a party's contact is gone",
         [](ConferenceSide& side) {
             ASSERT_TRUE(side.table.StartConference({"cid-alice"}));
             side.table.EndWithContact("cid-alice");
         },
         {"conference ended"}},
        {"an invitation while the conference runs",
         [](ConferenceSide& side) {
             ASSERT_TRUE(side.table.StartConference({"cid-alice"}));
             side.Invite("carol", "k-carol");
             EXPECT_EQ(side.table.Count(), 1);
             // Ending the conference through EndConference brings no "conference ended" phrase, so
             // this row lists none, unlike the rows that end the legs through EndAll or
             // EndWithContact.
             side.table.EndConference();
         },
         {"missed carol", "refused k-carol"}},
        {"a recorded conference whose calls all end",
         [&](ConferenceSide& side) {
             ASSERT_TRUE(side.table.StartConference(both));
             ASSERT_TRUE(side.table.StartRecording(true, {}));
             side.table.EndAll();
         },
         {"conference ended", "recording stopped"}},
        {"a conference call held for another call",
         [&](ConferenceSide& side) {
             side.Invite("alice", "k-conference", invitation);
             side.table.AnswerCall("k-conference", true);
             side.Invite("carol", "k-carol");
             side.table.AnswerCall("k-carol", false);
             // Answering carol put the conference call on hold. The row's list has no "hold
             // music", which is how the silence is checked.
             for (const CallView& call : side.table.Calls()) {
                 EXPECT_EQ(call.state,
                           call.key == "k-conference" ? CALL_STATE_ON_HOLD : CALL_STATE_CONNECTED);
             }
             EXPECT_FALSE(side.table.HoldsConference());
         },
         {"rings ALICE", "rings CAROL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConferenceSide side;
        c.act(side);
        EXPECT_EQ(side.Seen(), c.seen);
        EXPECT_FALSE(side.table.IsRecording());

        // The last row leaves two live calls behind, so everything is ended before the fresh start
        // is tried. For the other rows this also checks that a second end does no harm.
        side.table.EndAll();
        EXPECT_FALSE(side.table.HoldsConference());
        side.Clear();
        side.Invite("dave", "k-dave");
        EXPECT_EQ(side.Seen(), std::vector<std::string>{"rings DAVE"});
        // Removes the ringing call, so that the new conference begins without other calls.
        side.table.Reject("k-dave");
        EXPECT_TRUE(side.table.StartConference(both));
        EXPECT_EQ(side.table.ConferenceLegs().size(), 2u);
    }
}

// The host's own end of the conference leaves each leg in the call log, as an outgoing call.
TEST(CallTableTest, TheHostsEndOfTheConferenceLogsEveryLeg) {
    ConferenceSide side;
    ASSERT_TRUE(side.table.StartConference({"cid-alice", "cid-carol"}));
    // Forgets what starting the conference wrote, leaving the lines of its end.
    side.Clear();
    side.table.EndConference();
    EXPECT_FALSE(side.table.HoldsConference());
    // Type 0 is the outgoing entry, against type 2 for a missed one. The order of the two legs is
    // left open on purpose by the matcher.
    EXPECT_THAT(side.host.Lines({"command"}),
                UnorderedElementsAre("command 54 alice type 0", "command 54 carol type 0"));
}

// The peer of a call hears of its hold and of its end, also when answering another call holds
// it; the peer's own hold reaches the user interface, from the call's peer only.
TEST(CallTableTest, AHoldIsToldToThePeerAndThePeersHoldToTheUser) {
    ConferenceSide side;
    side.Invite("alice", "k-alice");
    side.table.AnswerCall("k-alice", false);
    ASSERT_TRUE(side.table.Hold("k-alice"));
    ASSERT_TRUE(side.table.Resume("k-alice"));
    side.Invite("carol", "k-carol");
    // Nobody calls Hold here: answering carol holds alice's call, which gives the third message
    // below. The first two come from the explicit Hold and Resume.
    side.table.AnswerCall("k-carol", false);
    EXPECT_THAT(side.host.Lines({"HOLD_CALL"}),
                ElementsAre("to cid-alice: " + WriteHoldCall("k-alice", true),
                            "to cid-alice: " + WriteHoldCall("k-alice", false),
                            "to cid-alice: " + WriteHoldCall("k-alice", true)));

    side.Clear();
    side.table.OnPeerHolds("cid-carol", "k-alice", true);  // not that call's peer
    // No call has this key, so nothing may reach the user interface. Of the four messages just the
    // last two count, giving event 52 for the hold and 53 for its release.
    side.table.OnPeerHolds("cid-alice", "k-none", true);
    side.table.OnPeerHolds("cid-carol", "k-carol", true);
    side.table.OnPeerHolds("cid-carol", "k-carol", false);
    EXPECT_THAT(side.host.Lines({"event"}), ElementsAre("event 52 k-carol", "event 53 k-carol"));
}

TEST(CallTableTest, TheDialledNumbersKeepTheLastTenDistinctOnes) {
    CallTable table(std::make_unique<JournalHost>());
    // A repeated number keeps its old place instead of moving to the end. After 10 the list is 1,
    // 5, 2, 3, 4, 6 and so on to 10, which is ten entries; 11 then pushes out the oldest, 1, and
    // leaves 5 in front.
    for (int number = 1; number <= 11; ++number) {
        table.RememberDialledNumber(std::to_string(number));
        table.RememberDialledNumber("5");
    }
    EXPECT_THAT(table.LastNumbers(),
                ElementsAre("5", "2", "3", "4", "6", "7", "8", "9", "10", "11"));

    // The sign-in answer's numbers keep the same rule, and numbers dialled later join them.
    table.Start();
    // Start emptied the list first, otherwise the earlier 5 would keep its place in front. The
    // numbers 1 to 12 are two more than fit, so 1 and 2 give way and 3 to 12 remain.
    table.AddLastNumbers({"1", "2", "", "1", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    table.RememberDialledNumber("12");
    EXPECT_THAT(table.LastNumbers(),
                ElementsAre("3", "4", "5", "6", "7", "8", "9", "10", "11", "12"));
}

TEST(CallTableTest, IsInCallWithComparesInAnyCase) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    host.contacts = {Contact("alice", "Cid-Alice")};
    CallTable table(std::move(made_host));
    // The login differs in case from the stored "alice" as well, so the call exists only if that
    // comparison ignores case too. The lookup below then asks with a lower-case cid for one stored
    // as "Cid-Alice".
    table.OnInvite("Cid-Alice", "ALICE", "k1", kMedia, "");
    EXPECT_TRUE(table.IsInCallWith("cid-alice"));
    EXPECT_FALSE(table.IsInCallWith("cid-bob"));
}

}  // namespace
}  // namespace torvex
