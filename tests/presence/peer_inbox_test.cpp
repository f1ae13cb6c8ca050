#include "presence/peer_inbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/incoming_message_command.h"
#include "commands/peer_source.h"
#include "presence/peer_document.h"
#include "presence/peer_events.h"
#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the inbox handed to the owners of the families as one journal.
class JournalHost : public PeerInbox::Host, public test::RecordingHost {
public:
    void PlaySoundEntry(int32_t sound_id) override { Note("sound " + std::to_string(sound_id)); }
    void OnCallInvite(const std::string& /*sender_cid*/, const std::string& who,
                      const std::string& key, const std::string& media,
                      const std::string& /*payload*/) override {
        Note("invite " + who + " " + key + " [" + media + "]");
    }
    void OnCallAnswered(const std::string& /*sender_cid*/, const std::string& key,
                        const std::string& /*media*/) override {
        Note("answered " + key);
    }
    void OnPeerCallRejected(const std::string& /*sender_cid*/, const std::string& key) override {
        Note("rejected " + key);
    }
    void OnPeerCallEnded(const std::string& /*sender_cid*/, const std::string& key) override {
        Note("ended " + key);
    }
    void OnPeerPicture(const PeerElement& element, bool removed) override {
        Note((removed ? "picture gone " : "picture ") + element.Field("AID"));
    }
    void EndVideoWithPeer(const std::string& cid, bool busy) override {
        Note("video ends " + cid + (busy ? " busy" : ""));
    }

private:
    std::string DescribeCommand(const CoreCommand& command) const override {
        const auto& follow_up = dynamic_cast<const PeerFollowUpCommand&>(command);
        return RecordingHost::DescribeCommand(command) + " from " + follow_up.sender_cid;
    }
    std::string DescribeEvent(const CoreEvent& event) const override {
        if (const auto* line = dynamic_cast<const IncomingIMEvent*>(&event)) {
            return "chat " + line->text;
        }
        return RecordingHost::DescribeEvent(event);
    }
};

class PeerInboxTest : public ::testing::Test {
protected:
    PeerInboxTest() {
        Add("alice", "c-alice", "AID-ALICE", 1);
        Add("mallory", "c-mallory", "AID-MALLORY", 2).blocked = 1;
        // Known, but where is not.
        test::AddOnlineContact(book, "carol", "c-carol", "AID-CAROL");
        // A follow-up family as its owner adds one.
        inbox.Families().AddFollowUp(
            "WBREINVITE", PeerSenderClaim::kLogin, "WHO", [this](const PeerElement& element) {
                host.Note("follow-up " + element.Field("KEY"));
                return std::make_unique<PeerFollowUpCommand>(CMD_WB_REQUEST);
            });
    }

    // Private address 10.0.0.n:5060, public 127.77.27.n:41000.
    ContactRecord& Add(const std::string& login, const std::string& cid, const std::string& aid,
                       int host) {
        ContactRecord& added = test::AddOnlineContact(book, login, cid, aid);
        added.ip = "10.0.0." + std::to_string(host);
        added.port = 5060;
        added.nat_ip = "127.77.27." + std::to_string(host);
        added.nat_port = 41000;
        return added;
    }

    // From alice's public endpoint unless another source is given.
    std::vector<std::string> Read(const std::string& families, const std::string& from,
                                  const PeerSource& source = {"127.77.27.1", 41000}) {
        IncomingMessageCommand command("<torvex>" + families + "</torvex>", from, source);
        inbox.OnIncomingMessage(command);
        return host.Take();
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    PeerInbox inbox{std::move(made_host), book};
};

// "aGk=" is "hi".
constexpr char kLine[] = "<IM><LoginID>ALICE</LoginID><Data>aGk=</Data><DUMDUM>3</DUMDUM></IM>";

TEST_F(PeerInboxTest, EachFamilyOfAContactsDocumentReachesItsOwner) {
    EXPECT_THAT(Read(std::string(kLine) +
                         "<INVITE_CALL><WHO>alice</WHO><Key>k1</Key><SDP_IP>127.77.26.9</SDP_IP>"
                         "<SDP_PORT>7000</SDP_PORT><CODEC>iLBC</CODEC></INVITE_CALL>"
                         "<REJECT_CALL><Key>k1</Key></REJECT_CALL>"
                         "<DelCustomPic><AID>aid-alice</AID></DelCustomPic>"
                         "<VideoEnd><AID>AID-ALICE</AID></VideoEnd>"
                         "<VideoEnd><AID>AID-ALICE</AID><Busy>1</Busy></VideoEnd>"
                         "<WBREINVITE><WHO>alice</WHO><KEY>w1</KEY></WBREINVITE>"
                         "<NoSuchFamily/>",
                     "Alice"),
                ElementsAre("chat hi", "sound 3", "invite alice k1 [127.77.26.9:7000:0]",
                            "rejected k1", "picture gone aid-alice", "video ends c-alice",
                            "video ends c-alice busy", "follow-up w1", "post 145 from c-alice"));
}

// A follow-up family is read only once its owner added it, under the claim the owner gave, and
// no name is added twice.
TEST_F(PeerInboxTest, AFollowUpFamilyIsReadOnlyForTheOwnerThatAddedIt) {
    const std::string offer = "<FILETREQ><LoginID>alice</LoginID><FID>f1</FID></FILETREQ>";
    EXPECT_THAT(Read(offer, "alice"), IsEmpty());

    auto maker = [](const PeerElement&) {
        return std::make_unique<PeerFollowUpCommand>(CMD_FILE_OFFERED);
    };
    PeerFamilyTable& families = inbox.Families();
    EXPECT_FALSE(families.AddFollowUp("IM", PeerSenderClaim::kNone, "", maker));
    EXPECT_FALSE(families.AddFollowUp("WBREINVITE", PeerSenderClaim::kNone, "", maker));
    EXPECT_FALSE(families.AddFollowUp("FILETREQ", PeerSenderClaim::kNone, "", nullptr));
    ASSERT_TRUE(families.AddFollowUp("FILETREQ", PeerSenderClaim::kLogin, "LoginID", maker));

    EXPECT_THAT(Read(offer, "alice"),
                ElementsAre("post " + std::to_string(CMD_FILE_OFFERED) + " from c-alice"));
    EXPECT_THAT(Read("<FILETREQ><LoginID>carol</LoginID></FILETREQ>", "alice"), IsEmpty());
}

// A stranger's or a blocked contact's document reaches nobody; a family that names another
// writer is dropped, and a chat line that does takes the rest of its document with it.
TEST_F(PeerInboxTest, OnlyTheContactItselfIsBelieved) {
    EXPECT_THAT(Read(kLine, "eve"), IsEmpty());
    EXPECT_THAT(Read(kLine, "mallory", {"127.77.27.2", 41000}), IsEmpty());
    EXPECT_THAT(Read(kLine, ""), IsEmpty());
    EXPECT_THAT(Read("<DelCustomPic><AID>AID-MALLORY</AID></DelCustomPic>"
                     "<END_CALL><Key>k1</Key></END_CALL>"
                     "<IM><LoginID>mallory</LoginID><Data>aGk=</Data></IM>"
                     "<END_CALL><Key>k2</Key></END_CALL>",
                     "alice"),
                ElementsAre("ended k1"));
}

// Anyone may write any From user: a document is believed only from one of the contact's own
// endpoints, its private or its public address with its port.
TEST_F(PeerInboxTest, OnlyTheContactsOwnAddressIsBelieved) {
    const struct {
        const char* what;
        std::string from;
        PeerSource source;
        bool heard;
    } cases[] = {
        {"public endpoint", "alice", {"127.77.27.1", 41000}, true},
        {"private endpoint", "ALICE", {"10.0.0.1", 5060}, true},
        {"public address, private port", "alice", {"127.77.27.1", 5060}, false},
        {"private address, public port", "alice", {"10.0.0.1", 41000}, false},
        {"another port", "alice", {"127.77.27.1", 41001}, false},
        {"another contact's endpoint", "alice", {"127.77.27.2", 41000}, false},
        {"the service's endpoint", "alice", {"127.77.27.254", 4100, true}, false},
        {"no source", "alice", {}, false},
        {"no address known, none given", "carol", {}, false},
        {"no address known, 0.0.0.0", "carol", {"0.0.0.0", 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line =
            "<IM><LoginID>" + c.from + "</LoginID><Data>aGk=</Data><DUMDUM>-1</DUMDUM></IM>";
        EXPECT_EQ(Read(line, c.from, c.source).size(), c.heard ? 1u : 0u);
    }
}

}  // namespace
}  // namespace torvex
