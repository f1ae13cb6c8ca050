#include "presence/peer_notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/incoming_notify_command.h"
#include "net/peer_seal.h"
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

// A notifier over a book of its own, what it asks of its core written down.
struct NotifierWorld {
    NotifierWorld() {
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
        Incoming("<torvex>" + families + "</torvex>", from, source);
    }
    void Incoming(const std::string& body, const std::string& from, const PeerSource& source) {
        IncomingNotifyCommand command(body, from, source);
        notifier.OnIncomingNotify(command);
    }

    // A request of the user's own, to that user.
    void AddSentRequest(const std::string& rid, const std::string& login) {
        auto request = std::make_unique<ContactRequest>();
        request->rid = rid;
        request->login_id = login;
        book.Write().Store().sent_requests.push_back(std::move(request));
    }
    bool HasSentRequest(const std::string& rid) {
        return book.Read().FindSentRequest(rid) != nullptr;
    }
    // A request to the user from that user.
    void AddReceivedRequest(const std::string& rid, const std::string& login) {
        auto request = std::make_unique<ContactRequest>();
        request->rid = rid;
        request->login_id = login;
        book.Write().Store().received_requests.push_back(std::move(request));
    }

    // What the notifier did and what the lists hold now, one line each.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> lines = host.journal;
        const ContactBook::Reader contacts = book.Read();
        for (const auto& request : contacts.Store().sent_requests) {
            lines.push_back("sent " + request->rid);
        }
        for (const auto& request : contacts.Store().received_requests) {
            lines.push_back("received " + request->rid + " " + request->login_id + " " +
                            request->first_name + " " + request->nat_ip + ":" +
                            std::to_string(request->nat_port) + " " + request->aid);
        }
        for (const auto& contact : contacts.Store().contacts) {
            lines.push_back("contact " + contact->login_id +
                            " p=" + std::to_string(contact->presence) + " " + contact->nat_ip +
                            ":" + std::to_string(contact->nat_port));
        }
        return lines;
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

class PeerNotifierTest : public ::testing::Test, public NotifierWorld {};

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

// An acceptance answers the request only from the service, in the name of the user the request
// went to; the accepting user's own only asks the service. The broadcast of the sign-out is
// followed by the service's.
TEST_F(PeerNotifierTest, AnAcceptanceCountsFromTheServiceAndTheSignOutGoesLast) {
    AddSentRequest("r-1", "carol");
    const std::string allow = "<NotifyAllow><RID>r-1</RID><Contact>carol</Contact></NotifyAllow>";

    Incoming(allow, "carol");
    EXPECT_TRUE(HasSentRequest("r-1"));
    Incoming(allow, "ann", true);
    Incoming(allow, "carol", true);
    Incoming(allow, "carol", true);
    EXPECT_FALSE(HasSentRequest("r-1"));

    AddContact("ann", "c-ann");
    AddContact("cy", "c-cy").reachability = 1;
    notifier.NotifyPeersSignOut();
    RunPosted();
    EXPECT_THAT(host.journal,
                ElementsAre("fetch carol", "event 2", "fetch carol", "post 2 presence 0",
                            "notify c-ann NotifyChangePresence", "sign-out request"));
}

// The pair key of bob and carol, as the service gives both.
constexpr char kPairKey[] = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
// Another pair's.
constexpr char kOtherKey[] = "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100";

// The acceptance as the accepting user's program writes and seals it for bob under `key`, taken
// apart as bob's agent takes it before it knows the key: the seal goes along unjudged.
std::pair<std::string, PeerSource> SealedAcceptance(const std::string& rid,
                                                    const std::string& login,
                                                    const std::string& help,
                                                    std::string_view key_text) {
    std::string body = "<torvex><NotifyAllow><RID>" + rid + "</RID><Contact>" + login +
                       "</Contact>" + help + "</NotifyAllow></torvex>";
    PeerSource source{"127.77.26.50", 41000};
    source.call_id = "call-" + rid;
    if (const std::optional<PairKey> key = ReadPairKey(key_text)) {
        body = SealDocument(body, {"NOTIFY", login, "BOB", source.call_id}, *key);
        source.unjudged_seal = TakeSeal(body).value_or("");
    }
    return {body, source};
}

// The accepting user's acceptance is a hint: the request stays until the service shows the link
// (the contact fetch brings the new contact), and its NAT help, a punch towards the contact's own
// public address and the port its NAT sent from, is used only when its seal holds under the pair
// key that the fetched entry brings.
TEST_F(PeerNotifierTest, AUsersAcceptanceWaitsForTheServiceAndItsSealForItsHelp) {
    const std::string help = "<IP>127.77.26.50</IP><Port>41000</Port><YPort>01234</YPort>";
    const struct {
        const char* name;
        std::string help;
        const char* key;
        std::vector<std::string> confirmed;
        // The agent judged the seal itself, holding a key the service gave for the pair before.
        bool judged = false;
    } cases[] = {
        {"sealed under the pair key",
         help,
         kPairKey,
         {"event 2", "sip punch 127.77.26.50:41000", "routes {} port 1234"}},
        {"sealed under another key", help, kOtherKey, {"event 2"}},
        {"not sealed", help, "", {"event 2"}},
        {"naming another address",
         "<IP>127.77.26.66</IP><Port>41000</Port><YPort>01234</YPort>",
         kPairKey,
         {"event 2", "routes {} port 1234"}},
        {"without a port of its NAT",
         "<IP>127.77.26.50</IP><Port>41000</Port>",
         kPairKey,
         {"event 2", "sip punch 127.77.26.50:41000"}},
        {"whose seal held already",
         help,
         "",
         {"event 2", "sip punch 127.77.26.50:41000", "routes {} port 1234"},
         true},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string login = "carol" + std::to_string(++row);
        const std::string rid = "r-" + login;
        AddSentRequest(rid, login);
        auto [body, source] = SealedAcceptance(rid, login, c.help, c.key);
        source.sealed = c.judged;
        Incoming(body, login, source);
        EXPECT_THAT(host.Take(), ElementsAre("fetch " + login));
        EXPECT_TRUE(HasSentRequest(rid));

        AddContact(login, "c-" + login).pair_key = kPairKey;
        notifier.OnContactFetched(login);
        std::vector<std::string> expected = c.confirmed;
        for (std::string& line : expected) {
            if (const std::size_t at = line.find("{}"); at != std::string::npos) {
                line.replace(at, 2, login);
            }
        }
        EXPECT_EQ(host.Take(), expected);
        EXPECT_FALSE(HasSentRequest(rid));
    }
}

// Nobody but the user asked accepts for it, nor for a request the user never sent; of two
// acceptances before the service's word the first counts.
TEST_F(PeerNotifierTest, OnlyTheAcceptanceOfTheUsersOwnRequestIsKeptAndTheFirst) {
    AddSentRequest("r-1", "carol");
    const auto [first, first_source] = SealedAcceptance(
        "r-1", "carol", "<IP>127.77.26.50</IP><Port>41000</Port><YPort>01234</YPort>", kPairKey);
    const auto [second, second_source] = SealedAcceptance(
        "r-1", "carol", "<IP>127.77.26.50</IP><Port>41000</Port><YPort>04321</YPort>", kPairKey);
    const auto [unasked, unasked_source] = SealedAcceptance("r-9", "carol", "", kPairKey);
    Incoming(first, "mallory", first_source);
    Incoming(unasked, "carol", unasked_source);
    EXPECT_THAT(host.Take(), IsEmpty());

    Incoming(first, "carol", first_source);
    Incoming(second, "carol", second_source);
    AddContact("carol", "c-carol").pair_key = kPairKey;
    notifier.OnContactFetched("carol");
    EXPECT_THAT(host.Take(), ElementsAre("fetch carol", "event 2", "sip punch 127.77.26.50:41000",
                                         "routes carol port 1234"));
}

// The service's word came first and the contact is listed: the acceptance that follows is used
// at once when its seal held, as the agent judged it knowing the pair key now, or as it is judged
// here when the agent took it apart before the contact's key came.
TEST_F(PeerNotifierTest, AnAcceptanceAfterTheServicesWordIsUsedWhenItsSealHeld) {
    AddSentRequest("r-1", "carol");
    const std::string help = "<IP>127.77.26.50</IP><Port>41000</Port><YPort>01234</YPort>";
    const std::string document =
        "<torvex><NotifyAllow><RID>r-1</RID><Contact>carol</Contact>" + help +
        "</NotifyAllow></torvex>";
    Incoming(document, "carol", {"127.77.26.1", 4100, true});
    EXPECT_THAT(host.Take(), ElementsAre("event 2", "fetch carol"));
    AddContact("carol", "c-carol").pair_key = kPairKey;
    notifier.OnContactFetched("carol");

    const auto [wrong, wrong_source] = SealedAcceptance("r-1", "carol", help, kOtherKey);
    Incoming(wrong, "carol", wrong_source);
    EXPECT_THAT(host.Take(), IsEmpty());
    const auto [taken_apart, taken_apart_source] =
        SealedAcceptance("r-1", "carol", help, kPairKey);
    Incoming(taken_apart, "carol", taken_apart_source);
    EXPECT_THAT(host.Take(), ElementsAre("sip punch 127.77.26.50:41000", "routes carol port 1234"));

    PeerSource unsealed{"127.77.26.50", 41000};
    Incoming(document, "carol", unsealed);
    EXPECT_THAT(host.Take(), IsEmpty());
    PeerSource sealed = unsealed;
    sealed.sealed = true;
    Incoming(document, "carol", sealed);
    EXPECT_THAT(host.Take(), ElementsAre("sip punch 127.77.26.50:41000", "routes carol port 1234"));
}

// What a user's program says of a request, its refusal or its withdrawal changes nothing: the
// service's own notice tells it.
TEST_F(PeerNotifierTest, AUsersRequestRefusalAndWithdrawalChangeNothing) {
    AddSentRequest("r-1", "carol");
    AddReceivedRequest("r-2", "dave");
    Incoming("<NotifyDeny><RID>r-1</RID></NotifyDeny>", "carol");
    Incoming("<NotifyCancelPendingContact><RID>r-2</RID></NotifyCancelPendingContact>", "dave");
    Incoming("<NotifyAddContact><RID>r-3</RID><LoginID>erin</LoginID></NotifyAddContact>", "erin");
    EXPECT_THAT(host.Take(), IsEmpty());
    EXPECT_TRUE(HasSentRequest("r-1"));
    EXPECT_EQ(book.Read().Store().received_requests.size(), 1u);
}

// What this program adds to what it sends, a user's seal and the service's stamp, are children of
// the root that a reader of the documents without them passes over. With the checks that take
// them off switched off (the source marked as the checks would have marked it), each notice reads
// exactly as the same notice without them: the same calls, events and lists.
TEST(PlainReaderTest, TheAddedSealAndStampChangeNothingTheReaderReads) {
    const std::string added =
        "<Seal>0123456789ABCDEF0123456789ABCDEF</Seal><Svc><T>1800000000000</T><Q>7</Q>"
        "<M>0123456789ABCDEF0123456789ABCDEF</M></Svc>";
    const struct {
        const char* name;
        std::string families;
        std::string from;
        bool service;
    } cases[] = {
        {"a request",
         "<NotifyAddContact><RID>r-3</RID><LoginID>erin</LoginID><FirstName>Erin</FirstName>"
         "<IP>10.0.0.5</IP><Port>5060</Port><NatIP>127.77.26.60</NatIP><NATType>1</NATType>"
         "<NATPort>42000</NATPort><AID>e1e1e1e1-0000-0000-0000-e1e1e1e1e1e1</AID>"
         "</NotifyAddContact>",
         "erin", true},
        {"a withdrawal", "<NotifyCancelPendingContact><RID>r-2</RID></NotifyCancelPendingContact>",
         "dave", true},
        {"a refusal", "<NotifyDeny><RID>r-1</RID></NotifyDeny>", "carol", true},
        {"the service's acceptance",
         "<NotifyAllow><RID>r-1</RID><Contact>carol</Contact></NotifyAllow>", "carol", true},
        {"an acceptance from the accepting program",
         "<NotifyAllow><RID>r-4</RID><Contact>ann</Contact><CID>c-9</CID><IP>127.77.26.50</IP>"
         "<Port>41000</Port><YPort>01234</YPort></NotifyAllow>",
         "ann", false},
        {"a sign-in",
         "<NotifySignIn><LoginID>ann</LoginID><Presence>2</Presence><IP>10.0.0.9</IP>"
         "<Port>5062</Port><NatIP>127.77.26.50</NatIP><NATType>1</NATType>"
         "<NATPort>41000</NATPort></NotifySignIn>",
         "ann", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole body, or nothing at all.
        const auto read = [&](const std::optional<std::string>& body) {
            NotifierWorld world;
            world.AddSentRequest("r-1", "carol");
            world.AddSentRequest("r-4", "ann");
            world.AddReceivedRequest("r-2", "dave");
            world.AddContact("ann", "c-ann");
            PeerSource source{"127.77.26.50", 41000, c.service};
            source.sealed = !c.service;
            if (body) {
                world.Incoming(*body, c.from, source);
            }
            return world.Snapshot();
        };
        const std::vector<std::string> plain = read("<torvex>" + c.families + "</torvex>");
        EXPECT_EQ(read("<torvex>" + c.families + added + "</torvex>"), plain);
        // Each notice did something that a reader relies on.
        EXPECT_NE(plain, read(std::nullopt));
    }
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
