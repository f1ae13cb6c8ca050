#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/stun_client.h"
#include "tests/presence/presence_fixture.h"

namespace torvex::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kCarolAid[] = "c0c0c0c0-1111-2222-3333-c0c0c0c0c0c0";

std::string AddContactDoc(const std::string& rid, const std::string& login) {
    return "<torvex><NotifyAddContact><RID>" + rid + "</RID><LoginID>" + login +
           "</LoginID><FirstName>Carol</FirstName><IP>10.7.0.3</IP><Port>5064</Port>"
           "<NatIP>127.77.26.70</NatIP><NATPort>47000</NATPort><Hairpin>2</Hairpin><AID>" +
           kCarolAid + "</AID></NotifyAddContact></torvex>";
}

std::string Answer(const std::string& family, const std::string& rid, const std::string& children) {
    return "<torvex><" + family + "><RID>" + rid + "</RID>" + children + "</" + family +
           "></torvex>";
}

class ContactRequestsTest : public PresenceTest {
protected:
    std::size_t Received() { return AppCoreProbe::Store(core).received_requests.size(); }
    std::size_t Sent() { return AppCoreProbe::Store(core).sent_requests.size(); }
};

// A stranger may ask once per request, and only the service tells of it; a user who is a contact
// already, in any case, may not.
TEST_F(ContactRequestsTest, ReceivedRequestsAreFiledOnce) {
    EXPECT_THAT(Incoming(AddContactDoc("r-1", "carol"), "carol", {"127.77.26.70", 47000}),
                IsEmpty());
    EXPECT_THAT(Incoming(AddContactDoc("r-1", "carol"), "carol", FromService()),
                ElementsAre(std::string("peer key carol ") + kCarolAid, "event 1 rid=r-1"));
    EXPECT_THAT(Incoming(AddContactDoc("r-1", "carol"), "carol", FromService()), IsEmpty());
    ASSERT_EQ(Received(), 1u);
    const ContactRequest& filed = *AppCoreProbe::Store(core).received_requests.front();
    EXPECT_EQ(filed.first_name, "Carol");
    EXPECT_EQ(filed.nat_port, 47000);
    EXPECT_EQ(filed.hairpin, 0);

    AddContact("dan", "d", "127.77.26.71", NAT_OPEN);
    EXPECT_THAT(Incoming(AddContactDoc("r-2", "DAN"), "DAN", FromService()), IsEmpty());
    // Nobody asks in another user's name.
    EXPECT_THAT(Incoming(AddContactDoc("r-3", "erin"), "carol", FromService()), IsEmpty());
    EXPECT_EQ(Received(), 1u);
}

TEST_F(ContactRequestsTest, OnlyTheRequesterWithdraws) {
    Incoming(AddContactDoc("r-1", "carol"), "carol", FromService());
    const std::string cancel =
        "<torvex><NotifyCancelPendingContact><RID>r-1</RID>"
        "</NotifyCancelPendingContact></torvex>";
    EXPECT_THAT(Incoming(cancel, "mallory", FromService()), IsEmpty());
    EXPECT_THAT(Incoming(cancel, "carol", {"127.77.26.70", 47000}), IsEmpty());
    EXPECT_THAT(Incoming(cancel, "carol", FromService()), ElementsAre("event 31"));
    EXPECT_THAT(Incoming(cancel, "carol", FromService()), IsEmpty());
    EXPECT_EQ(Received(), 0u);
}

TEST_F(ContactRequestsTest, RejectionDropsTheSentRequest) {
    AddSentRequest("r-1", "carol", "127.77.26.70");
    EXPECT_THAT(Incoming(Answer("NotifyDeny", "R-1", ""), "carol", FromService()), IsEmpty());
    EXPECT_THAT(Incoming(Answer("NotifyDeny", "r-1", ""), "carol", {"127.77.26.70", 43000}),
                IsEmpty());
    EXPECT_THAT(Incoming(Answer("NotifyDeny", "r-1", ""), "carol", FromService()),
                ElementsAre("event 2 rid=r-1"));
    EXPECT_EQ(Sent(), 0u);
}

// Only the service tells of an acceptance, in the name of the user the request went to: the
// request is dropped and the new contact fetched. What a user's program sends in that user's name
// is a hint: it asks the service once, drops nothing, and an address it names is not punched.
TEST_F(ContactRequestsTest, AcceptanceFetchesTheContact) {
    AddSentRequest("r-1", "carol", "127.77.26.70");
    AddSentRequest("r-2", "carol", "127.77.26.70");
    const std::string allow = Answer("NotifyAllow", "r-1",
                                     "<Contact>carol</Contact><IP>127.77.26.70</IP>"
                                     "<Port>47000</Port><YPort>01111</YPort>");
    EXPECT_THAT(Incoming(allow, "carol"), ElementsAre("get contact carol"));
    EXPECT_THAT(Incoming(allow, "carol", {"127.77.26.70", 47000}), IsEmpty());
    EXPECT_THAT(Incoming(allow, "carol", {"127.77.26.70", 43000}), IsEmpty());
    EXPECT_EQ(Sent(), 2u);
    EXPECT_THAT(Incoming(allow, "carol", FromService()),
                ElementsAre("event 2 rid=r-1", "get contact carol"));
    // Nobody else accepts for carol, and a request is answered once.
    EXPECT_THAT(Incoming(Answer("NotifyAllow", "r-2", "<Contact>carol</Contact>"), "mallory",
                         FromService()),
                IsEmpty());
    EXPECT_THAT(Incoming(allow, "carol", FromService()), IsEmpty());
    EXPECT_EQ(Sent(), 1u);
}

}  // namespace
}  // namespace torvex::test
