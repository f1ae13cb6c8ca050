// Calls through the provider agent as the call table runs them: placing, the agent's reports,
// calls from the provider and their ends, with a recording voice engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/call_table.h"
#include "tests/calls/journal_host.h"
#include "tests/support/recording_voice_engine.h"

namespace torvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kProviderLocal[] = "127.77.57.1";
// Lists G729 first, then payload type 0 without an rtpmap line, then telephone events, so the
// expected G729 shows that the first voice codec wins.
constexpr char kAnswer[] =
    "v=0\r\nc=IN IP4 192.0.2.7\r\nm=audio 4000 RTP/AVP 18 0 101\r\n"
    "a=rtpmap:18 G729/8000\r\na=rtpmap:101 telephone-event/8000\r\n";
// Differs from kAnswer in address, port and codec, so a test can tell which of the two
// descriptions a call has taken over.
constexpr char kOffer[] =
    "v=0\r\nc=IN IP4 192.0.2.8\r\nm=audio 4100 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n";

// A call table over a recording voice engine, with the provider side's address facts.
struct ProviderSide {
    // The table already exists when this body runs, but the ports and the media have to be in
    // place before the first call. Init is checked with EXPECT_TRUE because the ASSERT macros
    // cannot be used in a constructor.
    ProviderSide() {
        sound.script->codecs = {{0, "PCMU", 8000, 160, 1, 64000},
                                {8, "PCMA", 8000, 160, 1, 64000},
                                {18, "G729", 8000, 160, 1, 8000}};
        host.provider_address.local_ip = kProviderLocal;
        host.provider_address.nat_ip = "203.0.113.9";
        // With port preservation the public address is nat_ip and no STUN server is needed, which
        // keeps these tests off the network.
        host.provider_address.preserve_port = 1;
        host.ports = std::make_unique<PortTable>(kProviderLocal);
        host.media = std::make_unique<MediaManager>(&sound, host.registry);
        EXPECT_TRUE(host.media->Init(""));
        table.AddCallReportIds({"wid"});
    }
    // Runs before the members are destroyed, while the sound system and the host are still there
    // for the calls that end.
    ~ProviderSide() { table.EndAll(); }

    // A number placed; its key.
    std::string Dial(const std::string& number = "9110") {
        std::string key;
        EXPECT_TRUE(table.CallPstnNumber(key, number));
        return key;
    }
    // The one call of the table.
    CallView Only() {
        // An empty table fails the check and gives a blank view, because front() on an empty
        // vector is undefined.
        const std::vector<CallView> calls = table.Calls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? CallView{} : calls.front();
    }
    // What the agent was asked, the events and the call logs, in order.
    std::vector<std::string> Agent() {
        // Other journal lines are filtered out, so tests can compare the exact order of these. In
        // the expected lines event 6 is a call ringing, 7 a call connected and 10 its end; command
        // 54 is the log entry, with type 0 for a dialled call, 1 for an answered one and 2 for a
        // missed one.
        return host.Lines({"agent ", "event ", "command 54", "usage"});
    }
    std::vector<std::string> Engine() { return sound.script->Journal(); }

    // The order of the members matters. The table owns the host and with it the media manager,
    // which was given the address of sound, so sound comes first and is destroyed last.
    test::RecordingSoundSystem sound;
    std::unique_ptr<test::JournalHost> made_host = std::make_unique<test::JournalHost>();
    // Refers to the object, not to the pointer, so it stays valid when the next line moves the
    // ownership into the table. It has to be bound before that move.
    test::JournalHost& host = *made_host;
    CallTable table{std::move(made_host)};
};

// Gives a test one ready table as its own members. The tests that loop over cases build a fresh
// ProviderSide for each and leave this one idle.
class ProviderCallsTest : public ::testing::Test, public ProviderSide {};

TEST_F(ProviderCallsTest, ANumberIsPlacedThroughTheTelephoneAccountWithTelephoneEvents) {
    const std::string key = Dial();
    const CallView call = Only();
    EXPECT_EQ(call.key, key);
    EXPECT_EQ(call.peer_id, "9110");
    EXPECT_EQ(call.state, CALL_STATE_PENDING);
    EXPECT_EQ(call.media.local.address, kProviderLocal);
    EXPECT_EQ(call.media.local.public_address, "203.0.113.9");
    // The agent is told the public port, the one the far end has to send to, and the call stays
    // pending until the agent reports an answer.
    EXPECT_THAT(Agent(), ElementsAre("agent place PSTN " +
                                     std::to_string(call.media.local.public_port) + " 9110"));
    EXPECT_THAT(Engine(), Contains("SetDTMFPayloadType 0 101"));
    EXPECT_THAT(table.LastNumbers(), ElementsAre("9110"));

    table.SendDtmf(key, '5');
    // A key that belongs to no call is ignored. The different digit lets the journal show that
    // nothing was sent for it.
    table.SendDtmf("no-such-call", '6');
    EXPECT_THAT(Engine(), Contains(HasSubstr("SendDTMF 0 5")));
    EXPECT_THAT(Engine(), Not(Contains(HasSubstr("SendDTMF 0 6"))));
}

TEST(ProviderPlacingTest, APlacementIsRefusedWithoutLeavingACall) {
    struct Case {
        const char* what;
        std::function<void(ProviderSide&)> set_up;
        size_t calls_before;
        bool placed;
    };
    // Two calls are the limit: with one present the next is placed and the table grows from 1 to
    // 2, with two present it is refused and the table stays at 2. The first case marks the allowed
    // side of that border.
    const Case cases[] = {
        {"one call exists", [](ProviderSide& t) { t.Dial("5550001"); }, 1, true},
        {"the limit",
         [](ProviderSide& t) {
             t.Dial("5550001");
             t.Dial("5550002");
         },
         2, false},
        {"the agent refuses", [](ProviderSide& t) { t.host.agent_places = false; }, 0, false},
        // Without port preservation the STUN server is asked, and here it gives no mapping.
        {"no public mapping", [](ProviderSide& t) { t.host.provider_address.preserve_port = 0; }, 0,
         false},
    };
    for (const Case& c : cases) {
        ProviderSide side;
        c.set_up(side);
        ASSERT_EQ(side.table.Calls().size(), c.calls_before) << c.what;
        std::string key;
        EXPECT_EQ(side.table.CallPstnNumber(key, "9110"), c.placed) << c.what;
        // A refusal by the agent or a missing mapping must also take back whatever the attempt had
        // begun, so the count is the same as before.
        EXPECT_EQ(side.table.Calls().size(), c.calls_before + (c.placed ? 1 : 0)) << c.what;
    }
}

TEST_F(ProviderCallsTest, TheAnswersSdpSetsTheMediaAndTheCodecOfBothEnds) {
    struct Case {
        const char* what;
        const char* early;  // a 183's SDP first, or none
        const char* answer;
        const char* codec;
    };
    // The first voice codec of the answer decides. Payload type 0 needs no rtpmap because RTP
    // assigns it to PCMU, and an answer with telephone events alone names no voice codec, so the
    // PCMA of the early description stays.
    const Case cases[] = {
        {"G.729 first", nullptr, kAnswer, "G729"},
        {"no rtpmap", nullptr, "c=IN IP4 192.0.2.7\r\nm=audio 4000 RTP/AVP 0\r\n", "PCMU"},
        {"events alone keep the early codec",
         "c=IN IP4 192.0.2.7\r\nm=audio 4000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n",
         "c=IN IP4 192.0.2.7\r\nm=audio 4000 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000",
         "PCMA"},
    };
    for (const Case& c : cases) {
        ProviderSide side;
        const std::string key = side.Dial();
        if (c.early != nullptr) {
            // Early media sets the far end's codec but does not connect the call. The agent's
            // reports find it by call-id-1, the id of the first call placed on a fresh side.
            side.table.OnProviderEarlyMedia("call-id-1", c.early);
            EXPECT_EQ(side.Only().state, CALL_STATE_PENDING) << c.what;
        }
        side.table.OnProviderAnswered("call-id-1", c.answer);
        const CallView call = side.Only();
        EXPECT_EQ(call.state, CALL_STATE_CONNECTED) << c.what;
        EXPECT_EQ(call.media.remote.address, "192.0.2.7") << c.what;
        EXPECT_EQ(call.media.remote.rtp_port, 4000) << c.what;
        EXPECT_EQ(call.media.local.codec, c.codec) << c.what;
        EXPECT_EQ(call.media.remote.codec, c.codec) << c.what;
        // The agreed codec must reach the engine as well as the call's data; channel 0 is the
        // side's first.
        EXPECT_THAT(side.Engine(), Contains(std::string("SetSendCodec 0 ") + c.codec)) << c.what;
    }
}

TEST_F(ProviderCallsTest, OnlyTheFirstAnswerConnectsAndLateEarlyMediaChangesNothing) {
    const std::string key = Dial();
    // Reports with an id the table does not know must leave the pending call untouched.
    table.OnProviderAnswered("another-call", kAnswer);
    table.OnProviderConfirmed("another-call");
    EXPECT_EQ(Only().state, CALL_STATE_PENDING);
    table.OnProviderAnswered("call-id-1", kAnswer);
    table.OnProviderConfirmed("call-id-1");
    table.OnProviderAnswered("call-id-1", kOffer);
    table.OnProviderEarlyMedia("call-id-1", kOffer);
    EXPECT_EQ(Only().media.remote.address, "192.0.2.7");
    EXPECT_EQ(Only().media.remote.codec, "G729");

    table.OnProviderCallEnded("call-id-1");
    EXPECT_THAT(table.Calls(), IsEmpty());
    // The single event 7 shows that the repeated answer and the confirmation did not connect the
    // call again. The provider ended the call, so the agent is not asked to end it.
    EXPECT_THAT(Agent(), ElementsAre(HasSubstr("agent place"), "event 7 " + key,
                                     "command 54 9110 type 0", "event 10 " + key));
}

TEST_F(ProviderCallsTest, ALostTelephoneRegistrationEndsTheTelephoneCallWithItsUsage) {
    const std::string key = Dial();
    table.OnProviderAnswered("call-id-1", kAnswer);
    // Unlike an end reported by the provider, this one is the table's own doing: it asks the agent
    // to end the call and notes the usage before event 10.
    table.OnProviderRegistrationLost();
    EXPECT_THAT(table.Calls(), IsEmpty());
    EXPECT_THAT(Agent(),
                ElementsAre(HasSubstr("agent place"), "event 7 " + key, "command 54 9110 type 0",
                            "agent end PSTN call-id-1", "usage 0", "event 10 " + key));
}

TEST_F(ProviderCallsTest, ACallFromTheProviderRingsAndIsAnsweredDeclinedOrEnded) {
    const ProviderParty caller{"PSTN", "caller@example.net", "", "caller"};
    table.OnProviderCallIn("in-1", caller, kOffer);
    const CallView ringing = Only();
    EXPECT_EQ(ringing.incoming, 1);
    // The offer already fills in the far end's codec and address while the call rings, before
    // anyone answers.
    EXPECT_EQ(ringing.media.remote.codec, "PCMA");
    EXPECT_EQ(ringing.media.remote.address, "192.0.2.8");
    // The user declines: the agent refuses it and the log has it as missed.
    table.Reject(ringing.key);
    EXPECT_THAT(Agent(), ElementsAre("event 6 " + ringing.key + " caller@example.net " +
                                         "caller@example.net",
                                     "command 54 caller@example.net type 2", "agent decline in-1"));
    // Empties the journal so that the next comparison starts with the second call. Declining gave
    // a log entry and no event 10.
    host.journal.clear();

    table.OnProviderCallIn("in-2", caller, kOffer);
    const std::string key = Only().key;
    table.AnswerCall(key, false);
    const CallView answered = Only();
    EXPECT_EQ(answered.state, CALL_STATE_CONNECTED);
    EXPECT_THAT(Engine(), Contains("SetDTMFPayloadType 0 101"));
    // The call was answered before it ended, so the log has type 1, where the declined one has
    // type 2.
    table.OnProviderCallEnded("in-2");
    EXPECT_THAT(
        Agent(),
        ElementsAre(HasSubstr("event 6 " + key),
                    "agent answer in-2 " + std::to_string(answered.media.local.public_port),
                    "event 7 " + key, "command 54 caller@example.net type 1", "event 10 " + key));
}

TEST_F(ProviderCallsTest, ACallFromTheProviderIsDeclinedAndLoggedWhileTheUserCannotTakeIt) {
    struct Case {
        const char* what;
        std::function<void(ProviderSide&)> set_up;
    };
    // Placed calls count towards the same limit of two as calls from the provider.
    const Case cases[] = {
        {"busy", [](ProviderSide& t) { t.table.SetBusy(true); }},
        {"voicemail", [](ProviderSide& t) { t.host.recording_voicemail = true; }},
        {"the limit",
         [](ProviderSide& t) {
             t.Dial("5550001");
             t.Dial("5550002");
         }},
    };
    for (const Case& c : cases) {
        ProviderSide side;
        c.set_up(side);
        const size_t before = side.table.Calls().size();
        // Drops the lines that the set-up's own calls left. What remains must hold no event 6,
        // since a call turned away like this never rings.
        side.host.journal.clear();
        side.table.OnProviderCallIn("in-1", {"PSTN", "caller@example.net", "", "caller"}, kOffer);
        EXPECT_EQ(side.table.Calls().size(), before) << c.what;
        EXPECT_THAT(side.Agent(),
                    ElementsAre("command 54 caller@example.net type 2", "agent decline in-1"))
            << c.what;
    }
}

TEST_F(ProviderCallsTest, EndingAllCallsHangsUpTheProvidersButKeepsTheTelephoneCall) {
    Dial();
    // This call comes in on another account than PSTN and is still ringing when EndAll runs, yet
    // the agent is told to end it, not to decline it.
    table.OnProviderCallIn("in-1", {"acct-7", "caller@sip.example", "", "caller"}, kOffer);
    host.journal.clear();
    table.EndAll();
    // Checks two things at once: exactly one call is left, and it is the dialled one.
    EXPECT_EQ(Only().peer_id, "9110");
    EXPECT_THAT(Agent(), Contains("agent end acct-7 in-1"));
}

}  // namespace
}  // namespace torvex
