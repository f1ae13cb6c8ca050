/*
 * Checks the chat documents from writer to reader and then to the send queue. The first tests call
 * the writers directly, comparing their exact text or passing it through ReadPeerDocument and
 * ReadMultiIM, so writer and reader must agree on escaping and on who is listed. The later ones
 * run bob's core and drain its queue, which shows both the document text and the contact it is
 * addressed to. An unknown contact or account is passed over there, while the known ones are still
 * served.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/chat_documents.h"
#include "presence/peer_document.h"
#include "tests/presence/peer_dispatch_fixture.h"

namespace torvex::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The ids compare as text, not as numbers: "112" comes before "30" because '1' is below '3', and
// "5" comes last. They are joined with no separator, which gives "112305".
TEST(ChatDocumentsTest, ParticipantsKeySortsByBytes) {
    EXPECT_EQ(MakeParticipantsKey({"30", "112", "5"}), "112305");
    EXPECT_EQ(MakeParticipantsKey({}), "");
}

TEST(ChatDocumentsTest, DocumentsAreOneLineInTheirOrder) {
    // The login name goes out in upper case and the text in base64, where "hi" becomes "aGk=". The
    // last number keeps its sign.
    EXPECT_EQ(WriteIMDocument("user1", "hi", -1),
              "<torvex><IM><LoginID>USER1</LoginID><Data>aGk=</Data><DUMDUM>-1</DUMDUM></IM>"
              "</torvex>");
    EXPECT_EQ(WriteMultiIMStatus("k", "7", 1),
              "<torvex><MultiIM><Type>Status</Type><Key>k</Key><ID>7</ID><ST>1</ST></MultiIM>"
              "</torvex>");
    EXPECT_EQ(WriteMultiIMReply("k", "9", true),
              "<torvex><MultiIM><Type>Accept</Type><Key>k</Key><ID>9</ID></MultiIM></torvex>");
    EXPECT_EQ(WriteMultiIMEnd("k"),
              "<torvex><MultiIM><Type>End</Type><Key>k</Key></MultiIM></torvex>");
}

// A name that holds markup stays a name: it can neither end its element nor add a family that a
// third user's program would act on.
TEST(ChatDocumentsTest, MarkupInNamesComesBackAsText) {
    // The first part would close the name and open a second family if written raw. The tail covers
    // text that already looks like an entity, and both kinds of quote.
    const std::string hostile = "</Name><VideoEnd><AID>x</AID></VideoEnd><Name>&amp;'\"";
    const std::string invite =
        WriteMultiIMInvite("a<b", "k&", "p>", {{hostile, "id<1>", 0}, {"Host", "h", 1}});
    std::vector<PeerElement> families;
    ASSERT_TRUE(ReadPeerDocument(invite, families));
    ASSERT_EQ(families.size(), 1u);
    // The reader is told its own id, "h", and leaves that entry out, so the two people invited
    // come back as one participant.
    auto event = ReadMultiIM(families[0], "h");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->login_id, "A<B");
    EXPECT_EQ(event->key, "k&");
    EXPECT_EQ(event->pkey, "p>");
    ASSERT_EQ(event->participants.size(), 1u);
    EXPECT_EQ(event->participants.at("id<1>").text, hostile);
}

TEST(ChatDocumentsTest, InvitationListingOnlyTheReceiverGivesAnEmptyMap) {
    std::vector<PeerElement> families;
    ASSERT_TRUE(ReadPeerDocument(WriteMultiIMInvite("h", "k", "p", {{"Me", "me", 0}}), families));
    auto event = ReadMultiIM(families[0], "me");
    ASSERT_NE(event, nullptr);
    EXPECT_THAT(event->participants, IsEmpty());
}

// Participants are keyed by id, so a repeated "7" does not overwrite: the pair stays 0 and "One",
// not 1 and "Two".
TEST(ChatDocumentsTest, FirstEntryOfAParticipantStays) {
    std::vector<PeerElement> families;
    ASSERT_TRUE(ReadPeerDocument(
        WriteMultiIMInvite("h", "k", "p", {{"One", "7", 0}, {"Two", "7", 1}}), families));
    auto event = ReadMultiIM(families[0], "me");
    EXPECT_EQ(event->participants.at("7"), (ShortStringPair{0, "One"}));
}

// The writers, through bob's core with alice and carol as contacts.
using ChatWritersTest = PeerDispatchTest;

TEST_F(ChatWritersTest, AnInvitationGoesToKnownContactsAndListsThemAndTheHost) {
    AppCoreProbe::Profile(core).first_name = "Bob";
    AppCoreProbe::Profile(core).last_name = "B";
    Contact("cid-alice").first_name = "Alice";
    Contact("cid-alice").last_name = "A";
    Contact("cid-carol").first_name = "Carol";
    Contact("cid-carol").last_name = "C";
    std::string key;
    std::string participants_key;
    std::vector<std::string> aids;
    core.CreateMultiIMSession(key, participants_key, {"cid-alice", "cid-unknown", "cid-carol"},
                              aids);
    EXPECT_EQ(key.size(), 36u);
    EXPECT_THAT(aids, ElementsAre(kAliceAid, kCarolAid));
    // The key also covers bob's own id, which the returned list leaves out, and follows sorted
    // order: alice, bob, carol.
    EXPECT_EQ(participants_key, std::string(kAliceAid) + kBobAid + kCarolAid);

    core.SendMultiIMInvite("g", "pk", {kAliceAid, "unknown-aid", kCarolAid});
    // The same document goes to both contacts. The unknown id is missing from its list, and the
    // sender closes it with the flag 1 where the guests have 0.
    const std::string document = WriteMultiIMInvite(
        "bob", "g", "pk",
        {{"Alice A", kAliceAid, 0}, {"Carol C", kCarolAid, 0}, {"Bob B", kBobAid, 1}});
    std::vector<std::string> queued = Drain();
    EXPECT_THAT(queued, ElementsAre("queued 10 send to=cid-alice " + document,
                                    "queued 10 send to=cid-carol " + document));
}

TEST_F(ChatWritersTest, StatusAndEndGoOnlyToKnownAccounts) {
    core.SendMultiIMStatus("g", "7", 1, "unknown");
    core.SendMultiIMEnd("g", "unknown");
    // Account ids are looked up in any case.
    core.SendMultiIMEnd("g", std::string("A1B2C3D4-0000-0000-0000-E5F6A7B8C9D0"));
    // These two calls address a contact by its CID, while status and end take an account id.
    core.SendIM("cid-carol", "hi", 3);
    core.SendMultiIMDataFrom("g", "cid-carol", "w", "x", -1);
    EXPECT_THAT(Drain(),
                ElementsAre("queued 10 send to=cid-alice " + WriteMultiIMEnd("g"),
                            "queued 10 send to=cid-carol " + WriteIMDocument("bob", "hi", 3),
                            "queued 10 send to=cid-carol " + WriteMultiIMData("g", "w", "x", -1)));
}

}  // namespace
}  // namespace torvex::test
