#include "transfer/whiteboard_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "presence/peer_document.h"
#include "tests/support/app_core_probe.h"
#include "tests/transfer/whiteboard_test_pair.h"
#include "transfer/wb_documents.h"
#include "transfer/wb_operation.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::WhiteboardSide;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kKey = "ALICEBOB";

class WhiteboardTableTest : public ::testing::Test {
protected:
    // Alice invited bob and bob accepted; the events so far are forgotten.
    void Activate() {
        ASSERT_TRUE(alice.table.Request(kKey, bob.cid));
        alice.DeliverTo(bob);
        bob.table.Accept(kKey);
        bob.DeliverTo(alice);
        alice.journal.clear();
        bob.journal.clear();
    }

    // A document as the peer-message reader hands it over, from the contact with that CID.
    static std::unique_ptr<WBDataCommand> Data(const std::string& who,
                                               const std::string& sender_cid, std::string data,
                                               int32_t len) {
        auto command = std::make_unique<WBDataCommand>();
        command->who = who;
        command->key = kKey;
        command->sender_cid = sender_cid;
        command->data = std::move(data);
        command->len = len;
        return command;
    }

    WhiteboardSide alice{"alice", "bob"};
    WhiteboardSide bob{"bob", "alice"};
};

TEST_F(WhiteboardTableTest, ASessionIsFoundByItsPeerChangedByItsKeyAndGoneOnceRejected) {
    auto session = std::make_unique<WBSession>();
    session->peer = "cid-bob";
    session->state = 2;
    AppCoreProbe::Whiteboards(alice.table)["w1"] = std::move(session);

    EXPECT_EQ(alice.table.FindKey("cid-bob"), "w1");
    // The CID compares exactly.
    EXPECT_EQ(alice.table.FindKey("CID-BOB"), "");
    alice.table.SetState("w1", 4);
    EXPECT_EQ(alice.table.State("w1"), 4);

    // Unknown keys change nothing and send nothing.
    alice.table.SetState("w9", 3);
    alice.table.Reject("w9");
    alice.table.Accept("w9");
    alice.table.Reinvite("w9");
    EXPECT_EQ(alice.table.State("w9"), 0);
    EXPECT_THAT(alice.outbox, IsEmpty());
    EXPECT_NE(alice.table.Find("w1"), nullptr);

    alice.table.Reject("w1");
    EXPECT_EQ(alice.table.Find("w1"), nullptr);
    EXPECT_EQ(alice.table.State("w1"), 0);
    EXPECT_EQ(alice.table.FindKey("cid-bob"), "");
}

// The whole life of a session as both sides see it, through the documents they exchange.
TEST_F(WhiteboardTableTest, BothSidesFollowTheInvitationAnswerDataEndAndReinvitation) {
    ASSERT_TRUE(alice.table.Request(kKey, bob.cid));
    ASSERT_EQ(alice.outbox.size(), 1u);
    EXPECT_EQ(alice.outbox.front().second,
              "<torvex><WBREQUEST><KEY>ALICEBOB</KEY><WHO>ALICE</WHO></WBREQUEST></torvex>");
    // A second invitation while the session exists sends nothing.
    EXPECT_FALSE(alice.table.Request(kKey, bob.cid));
    EXPECT_EQ(alice.outbox.size(), 1u);
    alice.DeliverTo(bob);
    EXPECT_EQ(alice.table.State(kKey), 1);
    EXPECT_EQ(bob.table.State(kKey), 3);
    EXPECT_THAT(bob.journal, ElementsAre("47 c-alice ALICEBOB 3"));
    // The same invitation again changes nothing and raises nothing.
    bob.Receive("<torvex><WBREQUEST><KEY>ALICEBOB</KEY><WHO>ALICE</WHO></WBREQUEST></torvex>",
                alice.cid);
    EXPECT_EQ(bob.journal.size(), 1u);

    bob.table.Accept(kKey);
    bob.DeliverTo(alice);
    EXPECT_EQ(bob.table.State(kKey), 2);
    EXPECT_EQ(alice.table.State(kKey), 2);
    EXPECT_THAT(alice.journal, ElementsAre("49 c-bob ALICEBOB 2"));

    alice.table.SendData(kKey, bob.cid, "AAAA", 3);
    bob.table.SendData(kKey, alice.cid, "BBBB", 3);
    alice.DeliverTo(bob);
    bob.DeliverTo(alice);
    EXPECT_EQ(bob.journal.back(), "50 ALICEBOB AAAA 3");
    EXPECT_EQ(alice.journal.back(), "50 ALICEBOB BBBB 3");

    // Bob closes: his session goes, alice's ends and stays until she closes.
    bob.table.Reject(kKey);
    bob.DeliverTo(alice);
    EXPECT_EQ(bob.table.State(kKey), 0);
    EXPECT_EQ(alice.table.State(kKey), 4);
    EXPECT_EQ(alice.journal.back(), "48 c-bob ALICEBOB 4");

    // Invited again, bob has no session left, so it is a first invitation to him.
    alice.table.Reinvite(kKey);
    EXPECT_EQ(alice.table.State(kKey), 1);
    alice.DeliverTo(bob);
    EXPECT_EQ(bob.journal.back(), "47 c-alice ALICEBOB 3");

    // Alice closes: bob's session ends.
    alice.table.Reject(kKey);
    alice.DeliverTo(bob);
    EXPECT_EQ(alice.table.State(kKey), 0);
    EXPECT_EQ(bob.table.State(kKey), 4);
    EXPECT_EQ(bob.journal.back(), "48 c-alice ALICEBOB 4");
}

TEST_F(WhiteboardTableTest, AReinvitationToAKnownSessionInvitesAgain) {
    Activate();
    bob.table.SetState(kKey, 4);
    alice.table.Reinvite(kKey);
    alice.DeliverTo(bob);
    EXPECT_EQ(bob.table.State(kKey), 3);
    EXPECT_THAT(bob.journal, ElementsAre("51 c-alice ALICEBOB 3"));
}

// An invitation for a key this side still holds, ended or waiting for its own invitation's
// answer, is the peer asking again: its copy has no session of the key, and would wait for ever.
TEST_F(WhiteboardTableTest, AnInvitationForAnEndedOrWaitingSessionInvitesAgain) {
    const std::string request =
        "<torvex><WBREQUEST><KEY>ALICEBOB</KEY><WHO>BOB</WHO></WBREQUEST></torvex>";
    // Bob, invited, closes; he starts the board again from alice's row.
    Activate();
    bob.table.Reject(kKey);
    bob.DeliverTo(alice);
    ASSERT_EQ(alice.table.State(kKey), 4);
    ASSERT_TRUE(bob.table.Request(kKey, alice.cid));
    bob.DeliverTo(alice);
    EXPECT_EQ(alice.table.State(kKey), 3);
    EXPECT_THAT(alice.journal, ElementsAre("48 c-bob ALICEBOB 4", "51 c-bob ALICEBOB 3"));
    alice.table.Accept(kKey);
    alice.DeliverTo(bob);
    EXPECT_EQ(bob.table.State(kKey), 2);

    // An active session stays as it is; another contact changes nothing.
    alice.journal.clear();
    alice.Receive(request, bob.cid);
    EXPECT_EQ(alice.table.State(kKey), 2);
    test::AddOnlineContact(alice.book, "mallory", "c-mallory", "A-mallory");
    alice.table.SetState(kKey, 4);
    alice.Receive("<torvex><WBREQUEST><KEY>ALICEBOB</KEY><WHO>MALLORY</WHO></WBREQUEST></torvex>",
                  "c-mallory");
    EXPECT_EQ(alice.table.State(kKey), 4);
    EXPECT_THAT(alice.journal, IsEmpty());
    EXPECT_THAT(alice.outbox, IsEmpty());

    // Both invite at once: each side is invited, and the first to accept opens the board.
    alice.table.Reject(kKey);
    bob.table.Reject(kKey);
    alice.outbox.clear();
    bob.outbox.clear();
    alice.journal.clear();
    bob.journal.clear();
    ASSERT_TRUE(alice.table.Request(kKey, bob.cid));
    ASSERT_TRUE(bob.table.Request(kKey, alice.cid));
    alice.DeliverTo(bob);
    bob.DeliverTo(alice);
    EXPECT_THAT(alice.journal, ElementsAre("51 c-bob ALICEBOB 3"));
    EXPECT_THAT(bob.journal, ElementsAre("51 c-alice ALICEBOB 3"));
    bob.table.Accept(kKey);
    bob.DeliverTo(alice);
    EXPECT_EQ(alice.table.State(kKey), 2);
    EXPECT_EQ(bob.table.State(kKey), 2);
}

// A contact holds a few sessions at a time; its further invitations are refused as the user
// would refuse them, and a session closed makes room again.
TEST_F(WhiteboardTableTest, AContactHoldsAFewSessionsAtATime) {
    const auto invite = [&](const std::string& key) {
        bob.Receive(
            "<torvex><WBREQUEST><KEY>" + key + "</KEY><WHO>ALICE</WHO></WBREQUEST></torvex>",
            alice.cid);
    };
    for (int n = 0; n < 5; ++n) {
        invite("K" + std::to_string(n));
    }
    EXPECT_THAT(bob.journal, ElementsAre("47 c-alice K0 3", "47 c-alice K1 3", "47 c-alice K2 3"));
    ASSERT_EQ(bob.outbox.size(), 2u);
    EXPECT_EQ(bob.outbox[0].second,
              "<torvex><WBREJECT><KEY>K3</KEY><WHO>BOB</WHO></WBREJECT></torvex>");
    EXPECT_EQ(bob.table.State("K4"), 0);

    bob.outbox.clear();
    bob.table.Reject("K1");
    invite("K3");
    EXPECT_EQ(bob.table.State("K3"), 3);
    EXPECT_EQ(bob.journal.back(), "47 c-alice K3 3");
}

// Going Hidden ends every session and tells each peer once; both can start again afterwards.
TEST_F(WhiteboardTableTest, EndingAllSessionsTellsEachPeerOnce) {
    Activate();
    alice.table.EndAll();
    alice.table.EndAll();
    EXPECT_EQ(alice.table.State(kKey), 4);
    ASSERT_EQ(alice.outbox.size(), 1u);
    alice.DeliverTo(bob);
    EXPECT_EQ(bob.table.State(kKey), 4);
    EXPECT_THAT(bob.journal, ElementsAre("48 c-alice ALICEBOB 4"));

    alice.table.Reinvite(kKey);
    alice.DeliverTo(bob);
    bob.table.Accept(kKey);
    bob.DeliverTo(alice);
    EXPECT_EQ(alice.table.State(kKey), 2);
    EXPECT_EQ(bob.table.State(kKey), 2);
}

// Data flows only while both sides hold the session active.
TEST_F(WhiteboardTableTest, DataIsDroppedUnlessTheSessionIsActive) {
    ASSERT_TRUE(alice.table.Request(kKey, bob.cid));
    alice.DeliverTo(bob);
    // The inviter waits: nothing leaves.
    alice.table.SendData(kKey, bob.cid, "AAAA", 3);
    EXPECT_THAT(alice.outbox, IsEmpty());

    for (const int32_t state : {1, 3, 4}) {
        SCOPED_TRACE(state);
        bob.table.SetState(kKey, state);
        bob.journal.clear();
        bob.table.OnData(*Data("ALICE", alice.cid, "AAAA", 3));
        EXPECT_THAT(bob.journal, IsEmpty());
    }
    bob.table.SetState(kKey, 2);
    bob.table.OnData(*Data("ALICE", alice.cid, "AAAA", 3));
    EXPECT_THAT(bob.journal, ElementsAre("50 ALICEBOB AAAA 3"));
}

TEST_F(WhiteboardTableTest, OnlyTheSessionsPeerWritingAsItselfIsBelieved) {
    Activate();
    test::AddOnlineContact(bob.book, "mallory", "c-mallory", "A-mallory");
    struct Case {
        const char* name;
        const char* who;
        const char* sender_cid;
        bool acts;
    };
    const Case cases[] = {
        {"the peer, its login in upper case", "ALICE", "c-alice", true},
        {"the peer, its login in mixed case", "aLiCe", "c-alice", true},
        {"no contact", "TRUDY", "c-alice", false},
        {"another contact claiming the peer", "ALICE", "c-mallory", false},
        {"another contact as itself", "MALLORY", "c-mallory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bob.journal.clear();
        bob.table.OnData(*Data(c.who, c.sender_cid, "AAAA", 3));
        WBCommand reject(CMD_WB_REJECT);
        reject.who = c.who;
        reject.key = kKey;
        reject.sender_cid = c.sender_cid;
        bob.table.OnReject(reject);
        EXPECT_EQ(bob.journal.size(), c.acts ? 2u : 0u);
        EXPECT_EQ(bob.table.State(kKey), c.acts ? 4 : 2);
        bob.table.SetState(kKey, 2);
    }
    // An invitation from no contact opens nothing.
    WBCommand request(CMD_WB_REQUEST);
    request.who = "TRUDY";
    request.key = "BOBTRUDY";
    request.sender_cid = "c-trudy";
    bob.table.OnRequest(request);
    EXPECT_EQ(bob.table.State("BOBTRUDY"), 0);
}

TEST_F(WhiteboardTableTest, DataCarriesOneRecordAndItsLength) {
    Activate();
    WBOperation move;
    move.SetU8(wb_offset::kType, WB_OP_MOVE);
    const std::vector<uint8_t> wire = WBToWire(move);
    ASSERT_EQ(wire.size(), 12u);
    alice.table.SendData(kKey, bob.cid, Base64Encode(wire.data(), wire.size()),
                         static_cast<uint32_t>(wire.size()));
    std::vector<PeerElement> families;
    ASSERT_TRUE(ReadPeerDocument(alice.outbox.front().second, families));
    EXPECT_EQ(families.at(0).Field("LEN"), "12");
    EXPECT_EQ(families.at(0).Field("DATA").size(), 16u);
    alice.DeliverTo(bob);
    EXPECT_EQ(bob.journal.back().substr(0, 12), "50 ALICEBOB ");

    // Without LEN the length is 0; more than one record's worth is no record.
    bob.journal.clear();
    bob.Receive(
        "<torvex><WBDATA><KEY>ALICEBOB</KEY><WHO>ALICE</WHO><DATA>AAAA</DATA></WBDATA>"
        "</torvex>",
        alice.cid);
    EXPECT_THAT(bob.journal, ElementsAre("50 ALICEBOB AAAA 0"));
    for (const auto& [data, len] :
         {std::pair{std::string(kMaxWBDataText + 4, 'A'), 3}, std::pair{std::string("AAAA"), 537},
          std::pair{std::string("AAAA"), -1}}) {
        bob.table.OnData(*Data("ALICE", alice.cid, data, len));
    }
    EXPECT_EQ(bob.journal.size(), 1u);
}

}  // namespace
}  // namespace torvex
