/*
 * Posts forms to a freshly started local service as three signed-in accounts and compares its
 * answers, often whole, for contact requests, blocks, deletions and groups. The fixture adds and
 * signs in the accounts before a test body runs, and keeps each one's current session id in a
 * Client, from which the forms are built. Signing in again replaces that id, so forms built later
 * use the new session. Two accounts become contacts either by a request and its acceptance or at
 * once by the control command link. Expected ids are written as literals and depend on the order
 * in which accounts, links and requests are made.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;
using test::SignInBody;

// The refusals are compared with this whole text whatever their cause, so a test has to vary one
// thing at a time to show which rule refused.
constexpr char kRefusal[] = "<torvex><err>x</err></torvex>";

// One signed-in client of the service.
struct Client {
    std::string login;
    std::string aid;
    // Empty until SignIn fills it. A signout posted by a test does not clear it, so it then names
    // an ended session.
    std::string sid;
    std::string ip;
};

class ContactsTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so the tests can rely on a
    // running service.
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        // The order fixes the ids the service hands out. Adding an account before these, or
        // swapping two, shifts the literal group ids in the tests.
        alice = Make("alice", "Alice", 11);
        bob = Make("bob", "Bob", 12);
        carol = Make("carol", "Carol", 13);
    }

    Client Make(const std::string& login, const std::string& first, int host) {
        // SignIn rebuilds the password as "pw-" plus the login, so both places have to use the
        // same rule. The sid stays empty until then.
        Client client{login, service.AddAccount(login, "pw-" + login, first, "Test"), "",
                      service.Address(host)};
        SignIn(client);
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_FALSE(client.sid.empty());
        return client;
    }

    // Signs in again; the client takes the new session.
    std::string SignIn(Client& client, bool hidden = false) {
        // The port 51000 comes back in both Port and NATPort, so it has to agree with FactsOf.
        std::string answer = service.Post(
            "signin", SignInBody(client.login, "pw-" + client.login, client.ip, 51000, hidden));
        client.sid = Between(answer, "<SID>", "</SID>");
        return answer;
    }

    // Starts a new body from the client's current sid at each call, and returns it by value so
    // that a test can chain further fields onto it.
    FormBody Own(const Client& client) {
        FormBody body;
        body.Add("sid", client.sid).Add("aid", client.aid);
        return body;
    }

    // Alice asks bob; the RID.
    std::string AliceAsksBob() {
        // The login is sent in capitals although the account is "bob", so the request succeeds
        // only if the service ignores case.
        const std::string answer =
            service.Post("add_contact", Own(alice).Add("contact", "BOB").Text());
        return Between(answer, "<RID>", "</RID>");
    }

    // Nine numbers, compared as one text. Judging by the tests, the first counts contacts, the
    // second requests sent and the third requests received: "0 1 0 ..." is an account with one
    // request of its own pending. The last is 2 in each check, one for each group an account
    // starts with.
    std::string Counts(const std::string& login) {
        return service.ControlGet("counts?login=" + login);
    }

    // A signed-in client's facts as the service repeats them, from IP to PreservePort.
    static std::string FactsOf(const Client& client) {
        // The elements stand in the service's order, because tests look for the run as one string.
        // The fixed values have to match what SignInBody sends; the client's address appears
        // twice, as IP and as NatIP.
        return "<IP>" + client.ip +
               "</IP><Port>51000</Port><TimeZone>-60.-60</TimeZone><DNS>127.77.0.1</DNS>"
               "<Gateway>127.77.0.1</Gateway><DomainName></DomainName><NatIP>" +
               client.ip +
               "</NatIP><NATType>1</NATType><NATPort>51000</NATPort><MachineType>1</MachineType>"
               "<Hairpin>1</Hairpin><PreservePort>1</PreservePort>";
    }

    // gtest builds a new fixture for each test, so each test has its own service process and its
    // ids start afresh.
    LocalServiceProcess service;
    Client alice, bob, carol;
};

// The requester learns the target's names, account id and, while it is signed in and visible,
// where it is, so that its program can tell the target too.
TEST_F(ContactsTest, AddContactAnswersTheTargetAndRefusesTheImpossibleOnes) {
    const std::string answer = service.Post("add_contact", Own(alice).Add("contact", "BOB").Text());
    // RID is 1 because this is the first request made to a fresh service.
    EXPECT_EQ(answer,
              "<torvex><IR><RID>1</RID><FirstName>Bob</FirstName><LastName>Test</LastName>"
              "<LoginID>bob</LoginID><DisplayName>Bob</DisplayName>" +
                  FactsOf(bob) + "<AID>" + bob.aid + "</AID></IR></torvex>");
    // In turn: a target already asked, the requester itself, an unknown login and an empty one.
    for (const char* target : {"bob", "alice", "nobody", ""}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(service.Post("add_contact", Own(alice).Add("contact", target).Text()), kRefusal);
    }
    // Bob asking back while alice's request is pending is refused too.
    EXPECT_EQ(service.Post("add_contact", Own(bob).Add("contact", "alice").Text()), kRefusal);
    // Five refused requests came after the accepted one, four from alice and one from bob. The
    // counts still show one pending request, so none of them left a trace.
    EXPECT_EQ(Counts("alice"), "0 1 0 0 0 0 0 0 2");
    EXPECT_EQ(Counts("bob"), "0 0 1 0 0 0 0 0 2");
}

TEST_F(ContactsTest, AHiddenOrOfflineTargetIsAskedWithoutItsAddress) {
    // Replaces bob's visible session with a hidden one.
    SignIn(bob, true);
    const std::string answer = service.Post("add_contact", Own(alice).Add("contact", "bob").Text());
    // An empty IP followed directly by the AID stands in for the whole run of facts; the absence
    // of NatIP confirms that the rest is left out too.
    EXPECT_NE(answer.find("<IP></IP><AID>" + bob.aid + "</AID>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<NatIP>"), std::string::npos);
    // Bob finds the request at his next sign-in: with alice's address while she is online, without
    // it once she is not.
    std::string signin = SignIn(bob);
    // The receiver sees as RR, with the requester's names, what the sender was shown as IR.
    EXPECT_NE(signin.find("<RR><RID>1</RID><FirstName>Alice</FirstName><LastName>Test</LastName>"
                          "<LoginID>alice</LoginID><DisplayName>Alice</DisplayName>" +
                          FactsOf(alice) + "<AID>" + alice.aid + "</AID></RR>"),
              std::string::npos)
        << signin;
    service.Post("signout", FormBody().Add("sid", alice.sid).Text());
    signin = SignIn(bob);
    // The request outlives its sender's session: the names and account id are still there, and
    // just the address facts are gone.
    EXPECT_NE(signin.find("<LoginID>alice</LoginID><DisplayName>Alice</DisplayName><IP></IP><AID>" +
                          alice.aid + "</AID></RR>"),
              std::string::npos)
        << signin;
}

TEST_F(ContactsTest, AcceptMakesContactsOfBoth) {
    const std::string rid = AliceAsksBob();
    SignIn(bob);
    // Only the receiver accepts, and only naming the requester.
    EXPECT_EQ(service.Post("accept_contact", FormBody()
                                                 .Add("sid", alice.sid)
                                                 .Add("rid", rid)
                                                 .Add("aid", alice.aid)
                                                 .Add("contact", "alice")
                                                 .Text()),
              kRefusal);
    // Here the session, request and account id are right and carol exists, so what is wrong is
    // that she did not send this request.
    EXPECT_EQ(service.Post("accept_contact", FormBody()
                                                 .Add("sid", bob.sid)
                                                 .Add("rid", rid)
                                                 .Add("aid", bob.aid)
                                                 .Add("contact", "carol")
                                                 .Text()),
              kRefusal);

    // The same rid still works, which shows that the two refusals left the request pending.
    const std::string answer = service.Post("accept_contact", FormBody()
                                                                  .Add("sid", bob.sid)
                                                                  .Add("rid", rid)
                                                                  .Add("aid", bob.aid)
                                                                  .Add("contact", "alice")
                                                                  .Text());
    ASSERT_TRUE(
        answer.starts_with("<torvex><RID>" + rid + "</RID><CT/><CTT><LoginID>alice</LoginID>"))
        << answer;
    EXPECT_NE(answer.find("<Presence>1</Presence>"), std::string::npos);
    EXPECT_NE(answer.find("<AID>" + alice.aid + "</AID><PK>"), std::string::npos);
    // Acceptance turns the request into a contact on both sides: alice goes from "0 1 0" to "1 0
    // 0", bob from "0 0 1" to "1 0 0".
    EXPECT_EQ(Counts("alice"), "1 0 0 0 0 0 0 0 2");
    EXPECT_EQ(Counts("bob"), "1 0 0 0 0 0 0 0 2");

    // The requester asks for its new contact.
    const std::string got = service.Post("get_contact", Own(alice).Add("contact", "bob").Text());
    EXPECT_TRUE(got.starts_with("<torvex><CT><LoginID>bob</LoginID>")) << got;
    // Both are given one key for their documents to each other, and no other pair has it.
    const std::string pair_key = Between(answer, "<PK>", "</PK>");
    // Checked before the comparison, since two missing keys would also be equal.
    EXPECT_EQ(pair_key.size(), 64u);
    EXPECT_EQ(Between(got, "<PK>", "</PK>"), pair_key);
    // Bob is in this second pair as well, so a different key shows that keys belong to pairs and
    // not to accounts.
    service.Control("link", "a=carol&b=bob");
    EXPECT_NE(Between(service.Post("get_contact", Own(carol).Add("contact", "bob").Text()), "<PK>",
                      "</PK>"),
              pair_key);
    // Carol has an account but is not alice's contact, and that is enough for a refusal.
    EXPECT_EQ(service.Post("get_contact", Own(alice).Add("contact", "carol").Text()), kRefusal);
}

// The refusal names where the requester is, for the refuser's program to tell it, but only while
// the requester is signed in and visible.
TEST_F(ContactsTest, RejectNamesTheRequesterOnlyWhileItIsOnline) {
    std::string rid = AliceAsksBob();
    std::string answer =
        service.Post("reject_contact",
                     FormBody().Add("sid", bob.sid).Add("rid", rid).Add("aid", bob.aid).Text());
    EXPECT_EQ(answer, "<torvex><RID>" + rid + "</RID><CT><LoginID>alice</LoginID>" +
                          FactsOf(alice) + "</CT></torvex>");
    // The first refusal used the request up, so repeating the same form finds nothing to reject.
    EXPECT_EQ(
        service.Post("reject_contact",
                     FormBody().Add("sid", bob.sid).Add("rid", rid).Add("aid", bob.aid).Text()),
        kRefusal);

    // A rejected requester may ask again. The new request gets its own rid, so the old one must
    // not be reused below.
    rid = AliceAsksBob();
    service.Post("signout", FormBody().Add("sid", alice.sid).Text());
    answer =
        service.Post("reject_contact",
                     FormBody().Add("sid", bob.sid).Add("rid", rid).Add("aid", bob.aid).Text());
    // The whole CT element is missing, login included, while the rejection itself still succeeds.
    EXPECT_EQ(answer, "<torvex><RID>" + rid + "</RID></torvex>");
    EXPECT_EQ(Counts("bob"), "0 0 0 0 0 0 0 0 2");
}

TEST_F(ContactsTest, CancelIsTheSendersAndLeavesTheAddressOutWhenTheTargetIsAway) {
    const std::string rid = AliceAsksBob();
    // Bob's session and the rid are both valid; he is refused because he received the request.
    EXPECT_EQ(service.Post("cancel_contact_request",
                           FormBody().Add("sid", bob.sid).Add("rid", rid).Text()),
              kRefusal);
    service.Post("signout", FormBody().Add("sid", bob.sid).Text());
    const std::string answer = service.Post(
        "cancel_contact_request", FormBody().Add("sid", alice.sid).Add("rid", rid).Text());
    EXPECT_TRUE(answer.starts_with("<torvex><IR><RID>" + rid + "</RID>")) << answer;
    EXPECT_EQ(answer.find("<IP>"), std::string::npos);
    EXPECT_EQ(Counts("alice"), "0 0 0 0 0 0 0 0 2");
}

TEST_F(ContactsTest, BlockAndUnblockTellTheOtherSide) {
    // Writes both entries without a request, the first named account's first: cid 1 is alice's
    // entry for bob, cid 2 is bob's for alice.
    service.Control("link", "a=alice&b=bob");
    const std::string bob_cid = "2";  // bob's entry for alice
    EXPECT_EQ(service.Post("block_contact", Own(bob).Add("cid", bob_cid).Add("flag", 1).Text()),
              "<torvex><CT><CID>2</CID><F>1</F></CT></torvex>");
    // Alice's answers now say that bob blocks her, right after his entry.
    const std::string signin = SignIn(alice);
    // IAB stands outside alice's entry for bob and carries the blocker's account id.
    EXPECT_NE(signin.find("</PK><Seals>false</Seals></CT><IAB><AID>" + bob.aid + "</AID></IAB>"), std::string::npos)
        << signin;
    EXPECT_NE(SignIn(bob).find("<Blocked>true</Blocked>"), std::string::npos);

    // Alice blocks back, then bob unblocks: his answer carries alice's block too.
    service.Post("block_contact", Own(alice).Add("cid", 1).Add("flag", 1).Text());
    const std::string unblock =
        service.Post("block_contact", Own(bob).Add("cid", bob_cid).Add("flag", 0).Text());
    EXPECT_TRUE(unblock.starts_with("<torvex><CTT><LoginID>alice</LoginID>")) << unblock;
    // An unblock answers with the full entry, then the other side's block, then the cid and flag,
    // where a block answered with the last part alone. The key cannot be known beforehand, so it
    // is taken from the answer itself.
    EXPECT_TRUE(unblock.ends_with("<Blocked>false</Blocked><AID>" + alice.aid + "</AID><PK>" +
                                  Between(unblock, "<PK>", "</PK>") + "</PK><Seals>false</Seals></CTT><IAB><AID>" +
                                  alice.aid + "</AID></IAB><CT><CID>2</CID><F>0</F></CT></torvex>"))
        << unblock;
    // Another account's entry, or a flag that is neither 0 nor 1, changes nothing.
    EXPECT_EQ(service.Post("block_contact", Own(carol).Add("cid", bob_cid).Add("flag", 1).Text()),
              kRefusal);
    EXPECT_EQ(service.Post("block_contact", Own(bob).Add("cid", bob_cid).Add("flag", 2).Text()),
              kRefusal);
}

TEST_F(ContactsTest, DeleteRemovesBothEntriesAndAnswersTheContactsFacts) {
    service.Control("link", "a=alice&b=bob");
    // The cid and the contact's name fit together, but the entry is alice's, so carol's session is
    // refused.
    EXPECT_EQ(service.Post("delete_contact", Own(carol).Add("cid", 1).Add("contact", "bob").Text()),
              kRefusal);
    const std::string answer =
        service.Post("delete_contact", Own(alice).Add("cid", 1).Add("contact", "bob").Text());
    EXPECT_TRUE(answer.starts_with("<torvex><CTT><LoginID>bob</LoginID>")) << answer;
    EXPECT_NE(answer.find("<Presence>1</Presence>"), std::string::npos);
    // One deletion by alice brings the first number to 0 for bob as well.
    EXPECT_EQ(Counts("alice"), "0 0 0 0 0 0 0 0 2");
    EXPECT_EQ(Counts("bob"), "0 0 0 0 0 0 0 0 2");
}

TEST_F(ContactsTest, GroupsAreTheOwnersAndADeletedGroupsContactsMove) {
    service.Control("link", "a=alice&b=bob");
    const std::string added = service.Post("add_group", Own(alice).Add("name", "Work").Text());
    // The three accounts start with two groups each, which take ids 1 to 6 (bob's are 3 and 4), so
    // the first added group is 7.
    EXPECT_EQ(added, "<torvex><GP><GID>7</GID><GN>Work</GN></GP></torvex>");
    EXPECT_EQ(service.Post("move_contact", Own(alice).Add("cid", 1).Add("gid", 7).Text()),
              "<torvex><CP><GID>7</GID><CID>1</CID></CP></torvex>");
    EXPECT_EQ(service.Post("rename_group", Own(alice).Add("gid", 7).Add("name", "Job").Text()),
              "<torvex><GP><GID>7</GID><GN>Job</GN></GP></torvex>");
    // Bob's group, bob's contact, and an empty name are not alice's to use.
    EXPECT_EQ(service.Post("rename_group", Own(alice).Add("gid", 3).Add("name", "x").Text()),
              kRefusal);
    // Group 7 is alice's, so the refusal is due to cid 2, bob's entry for her from the same link.
    EXPECT_EQ(service.Post("move_contact", Own(alice).Add("cid", 2).Add("gid", 7).Text()),
              kRefusal);
    EXPECT_EQ(service.Post("add_group", Own(alice).Add("name", "").Text()), kRefusal);

    EXPECT_EQ(service.Post("delete_group", Own(alice).Add("gid", 7).Text()),
              "<torvex><GP><GID>7</GID></GP></torvex>");
    // Contact 1 was still in group 7 when the group went. The deletion's answer does not mention
    // it, so a new sign-in has to show that it is now in group 1.
    EXPECT_NE(SignIn(alice).find("<CID>1</CID><GID>1</GID>"), std::string::npos);
}

}  // namespace
}  // namespace torvex
