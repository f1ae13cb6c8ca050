#include "presence/peer_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/incoming_notify_command.h"
#include "net/peer_user_agent.h"
#include "net/stun_client.h"
#include "presence/peer_document.h"
#include "presence/peer_notify_command.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The family a peer document carries.
std::string FamilyOf(const std::string& body) {
    std::vector<PeerElement> families;
    return ReadPeerDocument(body, families) && !families.empty() ? families.front().name : "?";
}

// A peer agent that only writes down what the notifier asks of it.
class JournalAgent : public PeerUserAgent {
public:
    explicit JournalAgent(std::vector<std::string>& journal) : journal_(journal) {}

    void SendNotify(const PeerContact& contact, int32_t /*path*/, const std::string& body,
                    bool probe) override {
        journal_.push_back("notify " + contact.cid + " " + FamilyOf(body) +
                           (probe ? " probe" : ""));
    }
    void RemovePendingPeer(const std::string& cid) override {
        journal_.push_back("pending gone " + cid);
    }
    bool SendFromSipPort(std::span<const uint8_t> /*bytes*/, const std::string& address,
                         int port) override {
        journal_.push_back("sip punch " + address + ":" + std::to_string(port));
        return true;
    }

private:
    std::vector<std::string>& journal_;
};

// Keeps what the notifier asked of its core as one journal.
class JournalHost : public PeerNotifier::Host, public test::RecordingHost {
public:
    uint32_t OwnPresence() const override { return presence; }
    PeerUserAgent* PeerAgent() override { return &agent; }
    void AddRelayRoutes(const ContactRecord& contact, int32_t port) override {
        Note("routes " + contact.login_id + " port " + std::to_string(port));
    }
    void RemoveRelayRoutes(const std::string& login) override { Note("no routes " + login); }
    void PunchToContact(const ContactRecord& contact) override { Note("punch " + contact.cid); }
    void NotifyContactOfSelf(const std::string& cid) override { Note("self " + cid); }
    void PostSignOutRequest() override { Note("sign-out request"); }
    void RequestContactDetails(const std::string& login) override { Note("fetch " + login); }
    void EndPeerSessions(const std::string& cid, const std::string& aid) override {
        Note("end sessions " + cid + " " + aid);
    }
    void RenameCallParty(const std::string& name, const std::string& cid) override {
        Note("rename " + cid + " [" + name + "]");
    }
    void AlertContactOnline(const std::string& spoken) override { Note("alert [" + spoken + "]"); }
    void AddVoicemailNotice(const std::string& vmid, const std::string& /*time*/,
                            const std::string& subject, const std::string& sender_aid) override {
        Note("voicemail " + vmid + " " + subject + " from " + sender_aid);
    }

    uint32_t presence = 1;
    JournalAgent agent{journal};

private:
    std::string DescribeCommand(const CoreCommand& command) const override {
        const auto& notify = dynamic_cast<const PeerNotifyCommand&>(command);
        return "post " + std::to_string(notify.subtype) + " presence " +
               std::to_string(notify.presence);
    }
    std::string DescribeEvent(const CoreEvent& event) const override {
        std::string line = RecordingHost::DescribeEvent(event);
        if (const auto* shown = dynamic_cast<const PresenceEvent*>(&event)) {
            line += " " + shown->cid + " p=" + std::to_string(shown->presence);
        }
        return line;
    }
};

class PeerNotifierTest : public ::testing::Test {
protected:
    PeerNotifierTest() {
        host.profile.login_id = "bob";
        host.address.nat_ip = "127.77.26.2";
        host.address.nat_type = NAT_OPEN;
    }

    ContactRecord& AddContact(const std::string& login, const std::string& cid) {
        ContactRecord& added = test::AddOnlineContact(book, login, cid, "aid-" + login);
        added.first_name = login;
        added.last_name = "Lee";
        added.ip = "10.0.0.9";
        added.port = 5062;
        added.nat_ip = "127.77.26.50";
        added.nat_port = 41000;
        return added;
    }

    // Sent from the public address the book holds for that user, else from a stranger's.
    void Incoming(const std::string& families, const std::string& from, bool by_service = false) {
        PeerSource source{"127.77.26.99", 5999, by_service};
        if (const ContactRecord* contact = book.Read().FindContactByLogin(from)) {
            source = {contact->nat_ip, contact->nat_port};
        }
        IncomingNotifyCommand command("<torvex>" + families + "</torvex>", from, source);
        notifier.OnIncomingNotify(command);
    }

    // Runs what the notifier posted, in order.
    void RunPosted() {
        for (auto& command : std::exchange(host.posted, {})) {
            notifier.OnNotifyPeers(dynamic_cast<PeerNotifyCommand&>(*command));
        }
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    PeerNotifier notifier{std::move(made_host), book};
};

// A contact's sign-in renews its routes, is shown with the chosen alert and answered with the own
// facts; its sign-out ends its sessions. Nobody may speak for another contact.
TEST_F(PeerNotifierTest, AContactsOwnNoticesChangeItAndNobodyElsesDo) {
    AddContact("ann", "c-ann").presence = 0;
    const std::string sign_in =
        "<NotifySignIn><LoginID>ann</LoginID><Presence>1</Presence><IP>10.0.0.9</IP>"
        "<NatIP>127.77.26.50</NatIP><XPort>01234</XPort></NotifySignIn>";
    const std::string sign_out =
        "<NotifyChangePresence><Id>ANN</Id><P>0</P></NotifyChangePresence>";

    Incoming(sign_in, "mallory");
    Incoming(sign_out, "mallory");
    EXPECT_THAT(host.journal, IsEmpty());

    Incoming(sign_in + sign_out, "ann");
    EXPECT_THAT(host.journal,
                ElementsAre("pending gone c-ann", "no routes ann", "routes ann port 1234",
                            "event 0 c-ann p=1", "alert [ann Lee  is Online]", "self c-ann",
                            "pending gone c-ann", "end sessions c-ann aid-ann", "no routes ann",
                            "event 0 c-ann p=0"));
}

// An acceptance counts only from the service, in the name of the user the request went to; the
// broadcast of the sign-out is followed by the service's.
TEST_F(PeerNotifierTest, AnAcceptanceCountsFromTheServiceAndTheSignOutGoesLast) {
    auto request = std::make_unique<ContactRequest>();
    request->rid = "r-1";
    request->login_id = "carol";
    book.Write().Store().sent_requests.push_back(std::move(request));
    const std::string allow = "<NotifyAllow><RID>r-1</RID><Contact>carol</Contact></NotifyAllow>";

    Incoming(allow, "carol");
    Incoming(allow, "ann", true);
    Incoming(allow, "carol", true);
    Incoming(allow, "carol", true);

    AddContact("ann", "c-ann");
    AddContact("cy", "c-cy").reachability = 1;
    notifier.NotifyPeersSignOut();
    RunPosted();
    EXPECT_THAT(host.journal, ElementsAre("event 2", "fetch carol", "post 2 presence 0",
                                          "notify c-ann NotifyChangePresence", "sign-out request"));
}

// Hidden, the user announces nothing of itself to anyone; the presence "hidden" goes out as
// offline to the contacts that can be reached.
TEST_F(PeerNotifierTest, AHiddenUserShowsNothingOfItself) {
    AddContact("ann", "c-ann");
    host.profile.hidden = 1;
    host.presence = 4;
    notifier.NotifyPeersOfSignIn(1);
    notifier.NotifyPeerSignIn("c-ann", 0);
    notifier.NotifyPeersPresence();
    RunPosted();
    EXPECT_THAT(host.journal,
                ElementsAre("post 3 presence 0", "notify c-ann NotifyChangePresence"));
}

}  // namespace
}  // namespace torvex
