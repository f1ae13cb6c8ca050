#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/configuration_texts.h"
#include "net/service_notice.h"
#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;
using test::SignInBody;

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
    }

    std::string SignIn(const std::string& login, const std::string& password, int host,
                       bool hidden = false) {
        return service.Post("signin",
                            SignInBody(login, password, service.Address(host), 51000, hidden));
    }

    LocalServiceProcess service;
};

// Bob's facts as the contact entry of alice's list names them, with the key of the pair.
std::string BobAsContact(const std::string& bob_ip, const std::string& pair_key) {
    return "<CT><LoginID>bob</LoginID><FirstName>Bob</FirstName><LastName>Baker</LastName>"
           "<DisplayName>Bob</DisplayName><CID>1</CID><GID>1</GID><IP>" +
           bob_ip +
           "</IP><Port>51000</Port><TimeZone>-60.-60</TimeZone><Presence>1</Presence>"
           "<DNS>127.77.0.1</DNS><Gateway>127.77.0.1</Gateway><DomainName></DomainName><NatIP>" +
           bob_ip +
           "</NatIP><NATType>1</NATType><NATPort>51000</NATPort><MachineType>1</MachineType>"
           "<Hairpin>1</Hairpin><PreservePort>1</PreservePort><PictureID>1</PictureID>"
           "<Blocked>false</Blocked><AID>" +
           std::string(kBobAid) + "</AID><PK>" + pair_key + "</PK><Seals>false</Seals></CT>";
}

TEST_F(SignInTest, AnswersAliceAndBobWithEachOthersFactsInElementOrder) {
    const std::string bob = SignIn("bob", "secret2", 12);
    ASSERT_FALSE(Between(bob, "<SID>", "</SID>").empty()) << bob;
    const std::string alice = SignIn("ALICE", "secret1", 11);
    const std::string sid = Between(alice, "<SID>", "</SID>");
    ASSERT_THAT(sid, ::testing::MatchesRegex("[0-9A-F]{32}")) << alice;
    // Each gets the same key for their documents to each other.
    const std::string pair_key = Between(alice, "<PK>", "</PK>");
    EXPECT_THAT(pair_key, ::testing::MatchesRegex("[0-9A-F]{64}"));
    EXPECT_EQ(Between(bob, "<PK>", "</PK>"), pair_key);
    // Each session gets a key of its own for the service's notices, and the service's time.
    const std::string session_key = Between(alice, "<SK><K>", "</K>");
    EXPECT_THAT(session_key, ::testing::MatchesRegex("[0-9A-F]{64}"));
    EXPECT_NE(Between(bob, "<SK><K>", "</K>"), session_key);
    const std::string service_time = Between(alice, "</K><T>", "</T></SK>");
    EXPECT_NEAR(std::stod(service_time), static_cast<double>(WallClockMs()), 60000.0);

    EXPECT_EQ(alice,
              "<torvex><PF><AID>" + std::string(kAliceAid) + "</AID><SID>" + sid +
                  "</SID><FirstName>Alice</FirstName><LastName>Able</LastName>"
                  "<NumberOfGroups>20</NumberOfGroups><NumberOfContacts>1</NumberOfContacts>"
                  "<LoginID>alice</LoginID><Email>alice@example.test</Email>"
                  "<DisplayName>Alice</DisplayName><Gender>2</Gender><PictureID>1</PictureID>"
                  "</PF><GP><GID>1</GID><GroupName>Friends</GroupName></GP><GP><GID>2</GID>"
                  "<GroupName>Other</GroupName></GP><SK><K>" +
                  session_key + "</K><T>" + service_time + "</T></SK>" +
                  BobAsContact(service.Address(12), pair_key) +
                  "<SMSp><PID>1</PID><PN>Loop Mobile</PN></SMSp>"
                  "<CA><OUTG>0</OUTG><INCM>0</INCM><MISS>0</MISS></CA></torvex>");
    // Bob signed in while alice was offline: he saw her that way.
    EXPECT_NE(bob.find("<IP>0.0.0.0</IP>"), std::string::npos);
    EXPECT_NE(bob.find("<Presence>0</Presence>"), std::string::npos);
    EXPECT_NE(bob.find("<AID>" + std::string(kAliceAid) + "</AID><PK>"), std::string::npos);
}

// A copy that seals says so at sign-in, in a field that a copy of the earlier form leaves out; the
// contact's entry tells it as the contact's last sign-in said, whether the contact is online or
// not.
TEST_F(SignInTest, AnEntrySaysWhetherTheContactsCopySealsAsItsLastSignInSaid) {
    const struct {
        const char* field;
        const char* entry;
    } cases[] = {
        {"", "false"},
        {"&seals=1", "true"},
        {"", "false"},
        {"&seals=1", "true"},
        {"&seals=0", "false"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.field);
        const std::string bob = service.Post(
            "signin", SignInBody("bob", "secret2", service.Address(12), 51000) + test.field);
        const std::string sid = Between(bob, "<SID>", "</SID>");
        ASSERT_FALSE(sid.empty()) << bob;
        EXPECT_NE(SignIn("alice", "secret1", 11).find("</PK><Seals>" + std::string(test.entry) +
                                                      "</Seals></CT>"),
                  std::string::npos);
        service.Post("signout", "sid=" + sid);
        EXPECT_NE(SignIn("alice", "secret1", 11).find("<Seals>" + std::string(test.entry) +
                                                      "</Seals>"),
                  std::string::npos);
    }
}

TEST_F(SignInTest, RefusesAWrongPasswordOrUnknownLoginAndAcceptsALongPasswordAsTyped) {
    EXPECT_EQ(SignIn("alice", "wrong", 11), "<torvex><err>x</err></torvex>");
    EXPECT_EQ(SignIn("nobody", "secret1", 11), "<torvex><err>x</err></torvex>");
    EXPECT_EQ(service.ControlGet("session?login=alice"), "0 ");

    // A password of 17 or more characters arrives as typed, not as its digest.
    service.AddAccount("carol", "a-very-long-password-1", "Carol", "Cole");
    std::string body = SignInBody("carol", "", service.Address(13), 51000);
    const std::string digest_of_empty = "d41d8cd98f00b204e9800998ecf8427e";
    body.replace(body.find(digest_of_empty), digest_of_empty.size(), "a-very-long-password-1");
    EXPECT_NE(service.Post("signin", body).find("<LoginID>carol</LoginID>"), std::string::npos);
}

TEST_F(SignInTest, HiddenSignInAndPresenceChangesAreWhatContactsSee) {
    const std::string alice = SignIn("alice", "secret1", 11, true);
    const std::string sid = Between(alice, "<SID>", "</SID>");
    EXPECT_EQ(service.ControlGet("session?login=alice"), "4 " + sid);

    const std::string presence = service.Post(
        "set_presence",
        FormBody().Add("sid", sid).Add("aid", kAliceAid).Add("status", 3).Add("old", 4).Text());
    EXPECT_EQ(presence, "<torvex><ST><P>3</P></ST></torvex>");
    EXPECT_NE(SignIn("bob", "secret2", 12).find("<Presence>3</Presence>"), std::string::npos);

    // Out-of-range status and another account's AID change nothing.
    for (const auto& [aid, status] :
         {std::pair{std::string(kAliceAid), 7}, {std::string(kBobAid), 2}}) {
        EXPECT_EQ(service.Post("set_presence", FormBody()
                                                   .Add("sid", sid)
                                                   .Add("aid", aid)
                                                   .Add("status", status)
                                                   .Add("old", 3)
                                                   .Text()),
                  "<torvex><err>x</err></torvex>");
    }
    EXPECT_EQ(service.ControlGet("session?login=alice"), "3 " + sid);

    EXPECT_EQ(service.Post("signout", FormBody().Add("sid", sid).Text()), "<torvex/>");
    EXPECT_EQ(service.ControlGet("session?login=alice"), "0 ");
    // Signing out again is harmless and still answered.
    EXPECT_EQ(service.Post("signout", FormBody().Add("sid", sid).Text()), "<torvex/>");
}

TEST_F(SignInTest, UnhideAnswersTheRefreshDocumentWithThePresenceFirst) {
    const std::string sid = Between(SignIn("alice", "secret1", 11, true), "<SID>", "</SID>");
    SignIn("bob", "secret2", 12);
    const std::string carol_aid = service.AddAccount("carol", "secret3", "Carol", "Cole");
    const std::string carol = Between(SignIn("carol", "secret3", 13), "<SID>", "</SID>");
    service.Post("add_contact",
                 FormBody().Add("sid", carol).Add("aid", carol_aid).Add("contact", "alice").Text());

    const std::string refresh = service.Post(
        "unhide",
        FormBody().Add("sid", sid).Add("aid", kAliceAid).Add("status", 1).Add("login", "").Text());
    ASSERT_TRUE(refresh.starts_with("<torvex><P>1</P><CT><LoginID>bob</LoginID>")) << refresh;
    EXPECT_NE(refresh.find("<RR><RID>1</RID><FirstName>Carol</FirstName>"), std::string::npos)
        << refresh;
    EXPECT_TRUE(refresh.ends_with("<CA><OUTG>0</OUTG><INCM>0</INCM><MISS>0</MISS></CA></torvex>"));
    EXPECT_EQ(refresh.find("<PF>"), std::string::npos);
    EXPECT_EQ(service.ControlGet("session?login=alice"), "1 " + sid);
}

TEST_F(SignInTest, ASecondSignInEndsTheFirstSession) {
    const std::string first = Between(SignIn("alice", "secret1", 11), "<SID>", "</SID>");
    const std::string second_answer = SignIn("alice", "secret1", 21);
    EXPECT_EQ(Between(second_answer, "<PS>", "</PS>"), "<NatIP>" + service.Address(11) +
                                                           "</NatIP><NATPort>51000</NATPort><AID>" +
                                                           kAliceAid + "</AID>");
    EXPECT_EQ(
        service.Post("add_group",
                     FormBody().Add("sid", first).Add("aid", kAliceAid).Add("name", "x").Text()),
        "<torvex>SessionInvalid</torvex>");
}

TEST_F(SignInTest, TheServiceTellsThePublicAddressUnwrapped) {
    const std::string path = "/" + ConfigurationTexts::BuiltIn().Plain("get_public_ip");
    EXPECT_EQ(service.Fetch(path, ""), "<torvex><NatIP>127.0.0.1</NatIP></torvex>");
}

TEST_F(SignInTest, QueuedTestAnswersComeOnceEach) {
    ASSERT_EQ(service.Control("queue", "operation=signin&answer=ForceUpgrade"), "ok\n");
    EXPECT_EQ(SignIn("alice", "secret1", 11), "<torvex><ForceUpgrade/></torvex>");
    EXPECT_EQ(service.ControlGet("session?login=alice"), "0 ");

    service.Control("queue", "operation=signin&answer=NewVersion");
    EXPECT_TRUE(SignIn("alice", "secret1", 11).starts_with("<torvex><NewVersion/><PF>"));

    service.Control("queue", "operation=signin&answer=SessionInvalid");
    service.Control("queue", "operation=signin&answer=empty");
    EXPECT_EQ(SignIn("alice", "secret1", 11), "<torvex>SessionInvalid</torvex>");
    EXPECT_EQ(SignIn("alice", "secret1", 11), "");
    EXPECT_TRUE(SignIn("alice", "secret1", 11).starts_with("<torvex><PF>"));
}

}  // namespace
}  // namespace torvex
