#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/stun_client.h"
#include "presence/notify_documents.h"
#include "tests/presence/presence_fixture.h"

namespace torvex::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class NotifyPeersTest : public PresenceTest {
protected:
    OwnNames Names() const { return {"Bob", "Stone", "bobby"}; }
    const std::string& OwnAid() { return AppCoreProbe::Profile(core).aid; }
    // What went out: the notices, routes and punches, without the events and keys along them.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (std::string& line : Drain()) {
            if (!line.starts_with("event ") && !line.starts_with("peer key ")) {
                sent.push_back(std::move(line));
            }
        }
        return sent;
    }
};

// The facts of carol, as the service's answers give them for a user online.
constexpr char kCarol[] =
    "<LoginID>carol</LoginID><IP>10.3.0.9</IP><Port>5060</Port><NatIP>127.77.26.30</NatIP>"
    "<NATType>1</NATType><NATPort>43000</NATPort>";
constexpr char kCarolAid[] = "c0c0c0c0-0000-0000-0000-c0c0c0c0c0c0";

// Bob behind a symmetric NAT signs in. A contact behind a restricted NAT on another public
// address first gets the punch help and learns bob's real port from the placeholder; one behind a
// port-restricted NAT needs neither; one behind bob's own NAT is reached privately.
TEST_F(NotifyPeersTest, SignInFollowsTheNatMatrix) {
    Own().nat_type = NAT_SYMMETRIC;
    AddContact("carol", "c", "127.77.26.30", NAT_RESTRICTED);
    AddContact("dave", "d", "127.77.26.40", NAT_PORT_RESTRICTED);
    AddContact("erin", "e", Own().nat_ip, NAT_RESTRICTED);
    core.NotifyPeersOfSignIn(1);
    const std::string facts = WriteNotifySignIn("bob", 1, Own(), false);
    const std::string with_port = WriteNotifySignIn("bob", 1, Own(), true);
    ASSERT_THAT(with_port, HasSubstr("<PreservePort>1</PreservePort><XPort>XXXXX</XPort>"
                                     "</NotifySignIn></torvex>"));
    EXPECT_THAT(Drain(), ElementsAre("hf route carol 127.77.26.30:41000",
                                     "notify carol public " + WriteNotifyHF("127.77.26.2", 40002),
                                     "notify carol public probe " + with_port,
                                     "notify dave public probe " + facts,
                                     "notify erin private probe " + facts));
}

// Restricted to port-restricted (and the like) also gets one punch from the SIP port first.
TEST_F(NotifyPeersTest, ARestrictedNatPunchesBeforeTheSignIn) {
    Own().nat_type = NAT_RESTRICTED;
    AddContact("carol", "c", "127.77.26.30", NAT_PORT_RESTRICTED);
    core.NotifyPeersOfSignIn(1);
    EXPECT_THAT(Drain(), ElementsAre("punch 127.77.26.30:41000 bytes 1",
                                     "notify carol public probe " +
                                         WriteNotifySignIn("bob", 1, Own(), false)));
}

// Who gets which broadcast: blocked and offline contacts never; an unreachable one only the
// sign-in; every copy of a presence change names its own recipient.
TEST_F(NotifyPeersTest, BroadcastsPickTheirRecipients) {
    AddContact("ann", "a", "127.77.26.30", NAT_OPEN);
    AddContact("cy", "c", "127.77.26.31", NAT_OPEN).reachability = 1;
    AddContact("dee", "d", "127.77.26.32", NAT_OPEN).blocked = 1;
    AddContact("eve", "e", "127.77.26.33", NAT_OPEN).presence = 0;
    AddContact("fay", "f", "127.77.26.34", NAT_OPEN);

    core.NotifyPeersOfSignIn(2);
    std::vector<std::string> sent = Drain();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_THAT(sent[0], HasSubstr("notify ann public probe <torvex><NotifySignIn>"));
    EXPECT_THAT(sent[1], HasSubstr("notify cy public probe <torvex><NotifySignIn>"));
    EXPECT_THAT(sent[2], HasSubstr("notify fay public probe <torvex><NotifySignIn>"));

    AppCoreProbe::OwnPresence(core) = 3;
    core.NotifyPeersPresence();
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + WriteNotifyChangePresence("bob", 3, "ann"),
                            "notify fay public " + WriteNotifyChangePresence("bob", 3, "fay")));

    core.UpdateOwnProfile("b@x", "Robert", "Stone", "rob", 0, 4);
    const std::string profile = WriteNotifyUpdateProfile("bob", {"Robert", "Stone", "rob"}, 4);
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + profile, "notify fay public " + profile));
}

TEST_F(NotifyPeersTest, HiddenUserIsNotSeen) {
    AddContact("ann", "a", "127.77.26.30", NAT_OPEN);
    AppCoreProbe::Profile(core).hidden = 1;
    AppCoreProbe::OwnPresence(core) = 4;
    core.NotifyPeersOfSignIn(1);
    core.NotifyPeerSignIn("cid-ann", 0);
    core.NotifyPeersPresence();
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + WriteNotifyChangePresence("bob", 0, "ann")));
}

TEST_F(NotifyPeersTest, SignOutEndsWithTheRequestEvenWithNobodyToTell) {
    AddContact("ann", "a", "127.77.26.30", NAT_OPEN);
    core.NotifyPeersSignOut();
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + WriteNotifyChangePresence("bob", 0, "ann"),
                            "sign-out request"));
    Find("ann")->presence = 0;
    core.NotifyPeersSignOut();
    EXPECT_THAT(Drain(), ElementsAre("sign-out request"));
}

TEST_F(NotifyPeersTest, BlockingAndUnblocking) {
    AddContact("ann", "a", "127.77.26.30", NAT_OPEN);
    core.NotifyPeerSignIn("cid-ann", 1);
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + WriteNotifyChangePresence("bob", 0, "ann")));
    core.NotifyPeerSignIn("cid-ann", 0);
    EXPECT_THAT(Drain(), ElementsAre("notify ann public probe " +
                                     WriteNotifySignIn("bob", 1, Own(), false)));
    Find("ann")->presence = 0;
    core.NotifyPeerSignIn("cid-ann", 1);
    core.NotifyPeerSignIn("cid-gone", 0);
    EXPECT_THAT(Drain(), IsEmpty());
}

TEST_F(NotifyPeersTest, VoicemailNoticeOnlyToAReachableContact) {
    AddContact("ann", "a-1", "127.77.26.30", NAT_OPEN);
    AddContact("cy", "c-1", "127.77.26.31", NAT_OPEN).reachability = 1;
    core.NotifyPeerVoicemail("a-1", "vm-1", "t", "s");
    core.NotifyPeerVoicemail("c-1", "vm-2", "t", "s");
    EXPECT_THAT(Drain(),
                ElementsAre("notify ann public " + WriteNotifyMWI("bob", "vm-1", "t", "s")));
}

// A request to a user the service shows online goes to that user, on the public path through the
// relay's allow route, with the own facts and account id; to a user it shows away, or while the
// user is hidden, it goes nowhere. A withdrawal goes even while hidden; a refusal goes where the
// service's answer says the requester is.
TEST_F(NotifyPeersTest, TheRequestsNoticesGoWhereTheServicesAnswersSay) {
    int32_t code = 0;
    ASSERT_TRUE(core.ParseAddContactResponse(std::string("<torvex><IR><RID>r-1</RID>") + kCarol +
                                                 "<AID>" + kCarolAid + "</AID></IR></torvex>",
                                             code));
    EXPECT_THAT(Sent(),
                ElementsAre("allow route carol 127.77.26.30:43000",
                            "notify carol public " +
                                WriteNotifyAddContact("r-1", "bob", Names(), Own(), OwnAid())));
    ASSERT_TRUE(core.ParseAddContactResponse(
        "<torvex><IR><RID>r-2</RID><LoginID>dave</LoginID><IP></IP></IR></torvex>", code));
    AppCoreProbe::Profile(core).hidden = 1;
    ASSERT_TRUE(core.ParseAddContactResponse(
        std::string("<torvex><IR><RID>r-3</RID>") + kCarol + "</IR></torvex>", code));
    EXPECT_THAT(Sent(), IsEmpty());

    ContactAnswers& answers = AppCoreProbe::ContactAnswers(core);
    ASSERT_TRUE(answers.ParseCancelContactResponse(std::string("<torvex><IR><RID>r-1</RID>") +
                                                   kCarol + "</IR></torvex>"));
    EXPECT_THAT(Sent(),
                ElementsAre("allow route carol 127.77.26.30:43000",
                            "notify carol public " + WriteNotifyCancelPendingContact("r-1")));
    ASSERT_TRUE(answers.ParseRejectContactResponse(std::string("<torvex><RID>q-1</RID><CT>") +
                                                   kCarol + "</CT></torvex>"));
    AppCoreProbe::Profile(core).hidden = 0;
    // Behind the own public address, the private path: no relay.
    ASSERT_TRUE(answers.ParseRejectContactResponse(
        "<torvex><RID>q-2</RID><CT><LoginID>dave</LoginID><IP>10.0.0.8</IP><Port>5062</Port>"
        "<NatIP>127.77.26.2</NatIP><NATPort>40008</NATPort></CT></torvex>"));
    ASSERT_TRUE(answers.ParseRejectContactResponse("<torvex><RID>q-3</RID></torvex>"));
    EXPECT_THAT(Sent(), ElementsAre("notify dave private " + WriteNotifyDeny("q-2")));
}

// The acceptance names the own public address to punch towards; between the NAT types that need
// them, the port placeholder, the NotifyHF before it, the relay's allow route, and a punch after
// it. On the private path it carries the address all the same, and nothing more.
TEST_F(NotifyPeersTest, TheAcceptanceFollowsTheNatMatrix) {
    const struct {
        int32_t own;
        int32_t peer;
        bool behind_own_nat;
        bool allow_route;
        bool placeholder;
        bool follow_up;
        bool punch;
    } cases[] = {
        {NAT_SYMMETRIC, NAT_RESTRICTED, false, false, true, true, false},
        {NAT_OPEN, NAT_SYMMETRIC, false, true, false, false, false},
        {NAT_RESTRICTED, NAT_PORT_RESTRICTED, false, true, false, false, true},
        {NAT_SYMMETRIC, NAT_SYMMETRIC, false, true, false, false, false},
        {NAT_SYMMETRIC, NAT_OPEN, true, false, false, false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        const std::string login = "c" + std::to_string(++row);
        SCOPED_TRACE(login);
        Own().nat_type = c.own;
        const std::string nat_ip = c.behind_own_nat ? Own().nat_ip : "127.77.26.30";
        ASSERT_TRUE(AppCoreProbe::ContactAnswers(core).ParseAcceptContactResponse(
            "<torvex><RID>q-" + login + "</RID><CT/><CTT><LoginID>" + login +
            "</LoginID><CID>cid-" + login + "</CID><IP>10.3.0.9</IP><Port>5060</Port><NatIP>" +
            nat_ip + "</NatIP><NATType>" + std::to_string(c.peer) +
            "</NATType><NATPort>41000</NATPort><Presence>1</Presence><AID>" + kCarolAid +
            "</AID></CTT></torvex>"));
        const std::string path = c.behind_own_nat ? "private " : "public ";
        const std::string at = " " + nat_ip + ":41000";
        std::vector<std::string> expected;
        if (c.allow_route) {
            expected.push_back("allow route " + login + at);
        }
        if (c.follow_up) {
            expected.push_back("hf route " + login + at);
            expected.push_back("notify " + login + " public " +
                               WriteNotifyHF(Own().nat_ip, Own().nat_port));
        }
        expected.push_back("notify " + login + " " + path +
                           WriteNotifyAllow("q-" + login, "bob",
                                            AcceptanceHelp{"cid-" + login, Own().nat_ip,
                                                           Own().nat_port, c.placeholder}));
        if (c.punch) {
            expected.push_back("punch" + at + " bytes 1");
        }
        EXPECT_EQ(Sent(), expected);
    }
    AppCoreProbe::Profile(core).hidden = 1;
    ASSERT_TRUE(AppCoreProbe::ContactAnswers(core).ParseAcceptContactResponse(
        "<torvex><RID>q-h</RID><CT/><CTT><LoginID>hid</LoginID><CID>cid-hid</CID><IP>10.3.0.9"
        "</IP><NatIP>127.77.26.30</NatIP><Presence>1</Presence></CTT></torvex>"));
    EXPECT_THAT(Sent(), IsEmpty());
}

}  // namespace
}  // namespace torvex::test
