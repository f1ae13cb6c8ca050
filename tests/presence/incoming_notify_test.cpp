#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/core_event.h"
#include "net/stun_client.h"
#include "presence/notify_documents.h"
#include "tests/presence/presence_fixture.h"

namespace torvex::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kAnnAid[] = "a1a1a1a1-0000-0000-0000-a1a1a1a1a1a1";

std::string SignIn(const std::string& login, int32_t presence, const std::string& ip = "10.5.0.1",
                   const std::string& extra = "") {
    return "<NotifySignIn><LoginID>" + login + "</LoginID><Presence>" + std::to_string(presence) +
           "</Presence><IP>" + ip +
           "</IP><Port>5062</Port><NatIP>127.77.26.50</NatIP><NATType>1</NATType>"
           "<NATPort>41500</NATPort><Hairpin>1</Hairpin>" +
           extra + "</NotifySignIn>";
}

std::string Doc(const std::string& families) {
    return "<torvex>" + families + "</torvex>";
}

// Ann's word about herself in the families that carry one, sign-in and punch help aside.
std::vector<std::string> AnnsNotices() {
    return {
        Doc("<NotifyChangePresence><Id>ann</Id><P>0</P></NotifyChangePresence>"),
        Doc("<NotifyUpdateProfile><LoginID>ann</LoginID><FirstName>X</FirstName>"
            "</NotifyUpdateProfile>"),
        Doc("<NotifyMWI><LoginID>ann</LoginID><VMID>vm-9</VMID></NotifyMWI>"),
        Doc(std::string("<NotifyDeleteContact><ID>ann</ID><AID>") + kAnnAid +
            "</AID></NotifyDeleteContact>"),
        Doc("<NotifyPC><LoginID>ann</LoginID><YPort>00001</YPort></NotifyPC>"),
    };
}

class IncomingNotifyTest : public PresenceTest {
protected:
    IncomingNotifyTest() {
        ContactRecord& ann = AddContact("ann", kAnnAid, "127.77.26.50", NAT_OPEN);
        ann.first_name = "Ann";
        ann.last_name = "Lee";
        ann.presence = 0;
        ann.gid = "g-1";
        auto group = std::make_unique<ContactGroup>();
        group->gid = "g-1";
        group->group_name = "Friends";
        AppCoreProbe::Store(core).groups.push_back(std::move(group));
        core.GetSettings().SetSlot(SettingSlot::kOnlineAlert, "2");
    }
};

// An "err" among the families stops the reading there; what came before it stays done.
TEST_F(IncomingNotifyTest, ReadingStopsAtErr) {
    const std::string pc = "<NotifyPC><LoginID>ann</LoginID><YPort>01234</YPort></NotifyPC>";
    EXPECT_THAT(Incoming(Doc("<err/>" + SignIn("ann", 3)), "ann"), IsEmpty());
    EXPECT_EQ(Find("ann")->presence, 0);

    std::vector<std::string> done = Incoming(Doc(SignIn("ann", 3) + "<err/>" + pc), "ann");
    EXPECT_THAT(done, ElementsAre("pending gone cid-ann",
                                  "event 0 cid=cid-ann group=Friends p=3 blocked=0"));
    EXPECT_EQ(Find("ann")->presence, 3);
    EXPECT_EQ(Find("ann")->ip, "10.5.0.1");
    EXPECT_EQ(Find("ann")->hairpin, 1);
    EXPECT_EQ(Find("ann")->gid, "g-1");

    // Names are compared exactly, and a broken body does nothing.
    EXPECT_THAT(Incoming(Doc("<notifysignin><LoginID>ann</LoginID><Presence>0</Presence>"
                             "</notifysignin>"),
                         "ann"),
                IsEmpty());
    EXPECT_THAT(Incoming("<torvex>" + SignIn("ann", 0), "ann"), IsEmpty());
    EXPECT_EQ(Find("ann")->presence, 3);
}

// Reachability: a sign-in without an address marks the contact unreachable, any other sign-in
// and any presence change mark it reachable.
TEST_F(IncomingNotifyTest, UnreachableFollowsWhatTheContactSays) {
    struct Step {
        std::string body;
        uint8_t unreachable;
        int32_t presence;
    };
    const Step steps[] = {
        {Doc(SignIn("ann", 1, "0.0.0.0")), 1, 1},
        {Doc(SignIn("ANN", 2)), 0, 2},
        {Doc(SignIn("ann", 2, "0.0.0.0")), 1, 2},
        {Doc("<NotifyChangePresence><Id>ann</Id><P>3</P></NotifyChangePresence>"), 0, 3},
    };
    for (const Step& step : steps) {
        std::vector<std::string> done = Incoming(step.body, "ANN");
        EXPECT_EQ(Find("ann")->reachability, step.unreachable) << step.body;
        EXPECT_EQ(Find("ann")->presence, step.presence) << step.body;
        EXPECT_EQ(done.back(), "event 0 cid=cid-ann group=Friends p=" +
                                   std::to_string(step.presence) + " blocked=0");
    }
}

TEST_F(IncomingNotifyTest, ContactOnlineAlert) {
    core.GetSettings().SetSlot(SettingSlot::kOnlineAlert, "1");
    EXPECT_EQ(Incoming(Doc(SignIn("ann", 1)), "ann").back(), "speak [Ann Lee  is Online]");
    EXPECT_NE(Incoming(Doc(SignIn("ann", 2)), "ann").back().substr(0, 5), "speak");
    core.GetSettings().SetSlot(SettingSlot::kOnlineAlert, "0");
    EXPECT_EQ(Incoming(Doc(SignIn("ann", 1)), "ann").back(), "online sound");
    core.GetSettings().SetSlot(SettingSlot::kOnlineAlert, "2");
    EXPECT_EQ(Incoming(Doc(SignIn("ann", 1)), "ann").back(),
              "event 0 cid=cid-ann group=Friends p=1 blocked=0");
    // A blocked contact's facts are stored and shown, without an alert.
    core.GetSettings().SetSlot(SettingSlot::kOnlineAlert, "1");
    Find("ann")->blocked = 1;
    EXPECT_EQ(Incoming(Doc(SignIn("ann", 1, "10.5.0.9")), "ann").back(),
              "event 0 cid=cid-ann group=Friends p=1 blocked=1");
    EXPECT_EQ(Find("ann")->ip, "10.5.0.9");
}

// A sign-in is answered with the port announcement when the user's symmetric NAT needs it; the
// port the sender's NAT used, as the relay filled it in, is taken with the sign-in.
TEST_F(IncomingNotifyTest, SignInIsAnsweredWithThePortAnnouncementWhereNeeded) {
    Own().nat_type = NAT_SYMMETRIC;
    std::vector<std::string> done =
        Incoming(Doc(SignIn("ann", 1, "10.5.0.1", "<XPort>01234</XPort>") +
                     "<NotifyPC><LoginID>ann</LoginID><YPort>01234"
                     "</YPort></NotifyPC>"),
                 "ann");
    EXPECT_THAT(
        done, ElementsAre("pending gone cid-ann", "event 0 cid=cid-ann group=Friends p=1 blocked=0",
                          "notify ann public " + WriteNotifyPC("bob")));
    Own().nat_type = NAT_PORT_RESTRICTED;
    done = Incoming(Doc(SignIn("ann", 1)), "ann");
    EXPECT_EQ(done.back(), "event 0 cid=cid-ann group=Friends p=1 blocked=0");
}

// Going offline ends the sessions with the contact before the user interface hears of it.
TEST_F(IncomingNotifyTest, OfflineEndsSessionsFirst) {
    Find("ann")->presence = 1;
    EXPECT_THAT(
        Incoming(Doc("<NotifyChangePresence><Id>ann</Id><P>0</P><Who>bob</Who>"
                     "</NotifyChangePresence>"),
                 "ann"),
        ElementsAre("pending gone cid-ann", std::string("end transfers ") + kAnnAid,
                    "end share cid-ann", "event 0 cid=cid-ann group=Friends p=0 blocked=0"));
    EXPECT_THAT(
        Incoming(Doc("<NotifyChangePresence><Id>ann</Id><P>3</P></NotifyChangePresence>"), "ann"),
        ElementsAre("pending gone cid-ann", "event 0 cid=cid-ann group=Friends p=3 blocked=0"));
}

TEST_F(IncomingNotifyTest, ProfileVoicemailAndDeletion) {
    EXPECT_THAT(Incoming(Doc("<NotifyUpdateProfile><LoginID>ann</LoginID><FirstName>Anna"
                             "</FirstName><LastName>Lee</LastName><DisplayName>al</DisplayName>"
                             "<PicId>9</PicId></NotifyUpdateProfile>"),
                         "ann"),
                ElementsAre("rename call cid-ann [Anna Lee]", "event 14 cid=cid-ann"));
    EXPECT_EQ(Find("ann")->picture_id, 9);
    EXPECT_EQ(Find("ann")->display_name, "al");
    EXPECT_THAT(
        Incoming(Doc("<NotifyUpdateProfile><LoginID>zed</LoginID></NotifyUpdateProfile>"), "zed"),
        IsEmpty());

    EXPECT_THAT(Incoming(Doc("<NotifyMWI><LoginID>ann</LoginID><VMID>vm-1</VMID><TIME></TIME>"
                             "<SUBJECT>hi</SUBJECT></NotifyMWI>"
                             "<NotifyMWI><LoginID>ann</LoginID><VMID>vm-2</VMID></NotifyMWI>"),
                         "ann"),
                ElementsAre("event 25 vmid=vm-1 login=ann", "event 25 vmid=vm-2 login=ann"));
    std::vector<VoicemailEntry> voicemails = core.CopyVoicemails();
    ASSERT_EQ(voicemails.size(), 2u);
    EXPECT_EQ(voicemails[0].id, "vm-2");
    EXPECT_EQ(voicemails[1].subject, "hi");
    EXPECT_EQ(voicemails[1].sender, kAnnAid);

    EXPECT_THAT(Incoming(Doc("<NotifyDeleteContact><ID>ann</ID><AID>nobody</AID>"
                             "</NotifyDeleteContact>"),
                         "ann"),
                IsEmpty());
    EXPECT_THAT(Incoming(Doc(std::string("<NotifyDeleteContact><ID>ann</ID><AID>") + kAnnAid +
                             "</AID></NotifyDeleteContact>"),
                         "ann"),
                ElementsAre(std::string("end transfers ") + kAnnAid, "end share cid-ann",
                            "event 13 cid=cid-ann"));
    EXPECT_EQ(Find("ann"), nullptr);
}

// The punch help goes only to the public address known for its sender.
TEST_F(IncomingNotifyTest, HolePunchOnlyTowardsTheSender) {
    const std::string known = "<IP>127.77.26.50</IP><Port>41500</Port>";
    EXPECT_THAT(Incoming(Doc("<NotifyHF>" + known + "<Spread>1</Spread></NotifyHF>"), "ann"),
                ElementsAre("punch 127.77.26.50:41000 bytes 1"));
    EXPECT_THAT(Incoming(Doc("<NotifyHF>" + known +
                             "<Spread>0</Spread></NotifyHF>"
                             "<NotifyHF>" +
                             known + "</NotifyHF>"),
                         "ann"),
                IsEmpty());
}

// Notifications that speak for somebody else than their sender, or come from a stranger, change
// nothing and send nothing.
TEST_F(IncomingNotifyTest, ForgedNotificationsChangeNothing) {
    Find("ann")->presence = 1;
    const ContactRecord before = *Find("ann");
    std::vector<std::string> forged = AnnsNotices();
    forged.insert(forged.begin(), Doc(SignIn("ann", 3, "127.77.9.9")));
    forged.push_back(Doc(std::string("<NotifyDeleteContact><ID>mallory</ID><AID>") + kAnnAid +
                         "</AID></NotifyDeleteContact>"));
    forged.push_back(
        Doc("<NotifyHF><IP>127.77.9.9</IP><Port>9</Port><Spread>1</Spread></NotifyHF>"));
    for (const std::string& body : forged) {
        EXPECT_THAT(Incoming(body, "mallory"), IsEmpty()) << body;
    }
    // Even from the contact itself, the punch goes nowhere else than its known address.
    EXPECT_THAT(Incoming(forged[7], "ann"), IsEmpty());
    ASSERT_NE(Find("ann"), nullptr);
    EXPECT_EQ(Find("ann")->ip, before.ip);
    EXPECT_EQ(Find("ann")->presence, before.presence);
    EXPECT_EQ(Find("ann")->first_name, before.first_name);
    EXPECT_TRUE(core.CopyVoicemails().empty());
}

// Ann's notifications are believed only when they come from one of her own endpoints (or from
// the service, for none of them); a sign-in from a new address is believed once the service gives
// that address for her, which is hers from then on.
TEST_F(IncomingNotifyTest, OnlyTheContactsOwnAddressIsBelieved) {
    Find("ann")->presence = 1;
    std::vector<std::string> notices = AnnsNotices();
    notices.insert(notices.begin(), Doc(SignIn("ann", 3)));
    notices.push_back(
        Doc("<NotifyHF><IP>127.77.26.50</IP><Port>41500</Port><Spread>1</Spread></NotifyHF>"));
    const PeerSource elsewhere[] = {
        {"127.77.9.9", 41000}, {"127.77.26.50", 41001}, {"127.77.26.50", 5060}, FromService(), {},
    };
    for (const std::string& body : notices) {
        for (const PeerSource& source : elsewhere) {
            EXPECT_THAT(Incoming(body, "ann", source), IsEmpty())
                << body << " from " << source.address << ":" << source.port;
        }
    }
    EXPECT_EQ(Find("ann")->presence, 1);
    EXPECT_EQ(Find("ann")->first_name, "Ann");

    // Her private endpoint is hers too.
    EXPECT_THAT(
        Incoming(notices[1], "ann", {Find("ann")->ip, 5060}),
        ElementsAre("pending gone cid-ann", std::string("end transfers ") + kAnnAid,
                    "end share cid-ann", "event 0 cid=cid-ann group=Friends p=0 blocked=0"));
    // Signed in again at a new public port, she speaks from there once the service says so;
    // whoever announces her sign-in at an address of their own is asked about once.
    const PeerSource moved{"127.77.26.50", 41500};
    const PeerSource stranger{"127.77.9.9", 5062};
    EXPECT_THAT(Incoming(notices[1], "ann", moved), IsEmpty());
    EXPECT_THAT(Incoming(Doc(SignIn("ann", 2, "127.77.9.9")), "ann", stranger),
                ElementsAre("get contact ann"));
    EXPECT_THAT(Incoming(Doc(SignIn("ann", 2)), "ann", moved), IsEmpty());
    // The worker is idle between two looks: the answer is read here as the worker would.
    const auto service_says = [this](int32_t nat_port) {
        EXPECT_TRUE(AppCoreProbe::ContactAnswers(core).ParseGetContactResponse(
            std::string("<torvex><CT><LoginID>ann</LoginID><CID>cid-ann</CID><GID>g-1</GID>"
                        "<IP>10.5.0.1</IP><Port>5062</Port><NatIP>127.77.26.50</NatIP><NATPort>") +
            std::to_string(nat_port) + "</NATPort><Presence>1</Presence><AID>" + kAnnAid +
            "</AID></CT></torvex>"));
        return Drain();
    };
    EXPECT_THAT(service_says(41000), Not(Contains(HasSubstr("event 0"))));
    EXPECT_THAT(Incoming(notices[1], "ann", moved), IsEmpty());
    EXPECT_THAT(Incoming(Doc(SignIn("ann", 2)), "ann", moved), ElementsAre("get contact ann"));
    EXPECT_THAT(service_says(41500), Contains("event 0 cid=cid-ann group=Friends p=2 blocked=0"));
    EXPECT_EQ(Find("ann")->nat_port, 41500);
    EXPECT_EQ(Incoming(notices[1], "ann", moved).back(),
              "event 0 cid=cid-ann group=Friends p=0 blocked=0");
}

}  // namespace
}  // namespace torvex::test
