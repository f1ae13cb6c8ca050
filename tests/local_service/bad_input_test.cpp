#include <gtest/gtest.h>

#include <string>

#include "foundation/configuration_texts.h"
#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;
using test::SignInBody;

constexpr char kRefusal[] = "<torvex><err>x</err></torvex>";

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        alice_aid = service.AddAccount("alice", "secret1", "Alice", "Able");
        bob_aid = service.AddAccount("bob", "secret2", "Bob", "Baker");
        alice_sid = Between(
            service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
            "<SID>", "</SID>");
        bob_sid = Between(
            service.Post("signin", SignInBody("bob", "secret2", service.Address(12), 51000)),
            "<SID>", "</SID>");
        ASSERT_FALSE(alice_sid.empty());
    }

    // The service still does its work after whatever came before.
    void ExpectStillServing() {
        const std::string answer = service.Post(
            "add_group",
            FormBody().Add("sid", alice_sid).Add("aid", alice_aid).Add("name", "ok").Text());
        EXPECT_TRUE(answer.starts_with("<torvex><GP><GID>")) << answer;
    }

    LocalServiceProcess service;
    std::string alice_aid, bob_aid, alice_sid, bob_sid;
};

TEST_F(BadInputTest, EachBadRequestGetsItsRefusalAndChangesNothing) {
    const std::string sid = "sid=" + alice_sid;
    const std::string aid = "&aid=" + alice_aid;
    struct Case {
        const char* name;
        std::string operation;
        std::string body;
        std::string answer;
    } cases[] = {
        {"malformed escape", "add_group", sid + aid + "&name=%Z1", kRefusal},
        {"escape cut short", "add_group", sid + aid + "&name=ab%4", kRefusal},
        {"missing field", "add_group", sid + aid, kRefusal},
        {"fields out of order", "add_group", "name=x&" + sid + aid, kRefusal},
        {"repeated field", "add_group", sid + "&" + sid + aid + "&name=x", kRefusal},
        {"repeated last field", "add_group", sid + aid + "&name=x&name=y", kRefusal},
        {"empty body", "add_group", "", kRefusal},
        {"unknown sid", "add_group", "sid=0000" + aid + "&name=x",
         "<torvex>SessionInvalid</torvex>"},
        {"another account's sid", "add_group", "sid=" + bob_sid + aid + "&name=x", kRefusal},
        {"another account's aid", "add_group", sid + "&aid=" + bob_aid + "&name=x", kRefusal},
        {"field over 4 KiB", "add_group", sid + aid + "&name=" + std::string(4097, 'n'), kRefusal},
        {"id that is not a number", "delete_group", sid + aid + "&gid=1%20OR%201=1", kRefusal},
        {"id too large", "delete_group", sid + aid + "&gid=99999999999999999999", kRefusal},
        {"SQL in the login", "signin",
         SignInBody("alice' OR '1'='1", "secret1", service.Address(11), 51000), kRefusal},
        {"SQL in the password", "signin",
         SignInBody("alice", "x", service.Address(11), 51000)
             .replace(std::string("login=alice&pwd=").size(), 32, "'%20OR%20'1'='1"),
         kRefusal},
        {"SQL in the sid", "add_group", "sid='%20OR%201=1--" + aid + "&name=x",
         "<torvex>SessionInvalid</torvex>"},
        {"SQL in a contact login", "add_contact", sid + aid + "&contact=bob'%3B--", kRefusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.Post(c.operation, c.body), c.answer);
    }
    // Nothing above made a group, a request or a session.
    EXPECT_EQ(service.ControlGet("counts?login=alice"), "0 0 0 0 0 0 0 0 2");
    EXPECT_EQ(service.ControlGet("session?login=alice"), "1 " + alice_sid);
    ExpectStillServing();
}

TEST_F(BadInputTest, SqlLookingTextIsStoredAsText) {
    const std::string name = "x'); DROP TABLE accounts; --";
    const std::string answer = service.Post(
        "add_group",
        FormBody().Add("sid", alice_sid).Add("aid", alice_aid).Add("name", name).Text());
    EXPECT_EQ(Between(answer, "<GN>", "</GN>"), name);
    EXPECT_NE(service.Post("signin", SignInBody("bob", "secret2", service.Address(12), 51000))
                  .find("<LoginID>bob</LoginID>"),
              std::string::npos);
}

TEST_F(BadInputTest, AnOversizedBodyOrUnknownPathIsRefusedAndServingGoesOn) {
    // The client's web client reports a failed transfer (413, 404) as an empty answer.
    std::string huge = "sid=" + alice_sid + "&aid=" + alice_aid + "&picdata=";
    huge.append(20u << 20, 'A');
    EXPECT_EQ(service.Post("upload_picture", huge), "");
    EXPECT_EQ(service.Fetch("/no/such/path", "a=b"), "");
    EXPECT_EQ(service.Fetch("/ws/signin/more", ""), "");
    ExpectStillServing();
}

}  // namespace
}  // namespace torvex
