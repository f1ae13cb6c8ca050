#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"
#include "presence/peer_pictures.h"
#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;
using test::SignInBody;

constexpr char kRefusal[] = "<torvex><err>x</err></torvex>";
constexpr char kEmpty[] = "<torvex/>";

// Alice and bob, contacts of each other, both signed in.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        alice_aid = service.AddAccount("alice", "secret1", "Alice", "Able");
        bob_aid = service.AddAccount("bob", "secret2", "Bob", "Baker");
        service.Control("link", "a=alice&b=bob");
        alice_sid = SignInSid("alice", "secret1", 11);
        bob_sid = SignInSid("bob", "secret2", 12);
    }

    std::string SignIn(const std::string& login, const std::string& password, int host) {
        return service.Post("signin", SignInBody(login, password, service.Address(host), 51000));
    }
    std::string SignInSid(const std::string& login, const std::string& password, int host) {
        return Between(SignIn(login, password, host), "<SID>", "</SID>");
    }

    FormBody Alice() {
        FormBody body;
        body.Add("sid", alice_sid).Add("aid", alice_aid);
        return body;
    }
    FormBody Bob() {
        FormBody body;
        body.Add("sid", bob_sid).Add("aid", bob_aid);
        return body;
    }

    LocalServiceProcess service;
    std::string alice_aid, bob_aid, alice_sid, bob_sid;
};

TEST_F(RecordsTest, ProfileAndPassword) {
    const std::string profile = Alice()
                                    .Add("dname", "Ally")
                                    .Add("email", "ally@example.test")
                                    .Add("flagEmailChanged", 0)
                                    .Add("fname", "Alicia")
                                    .Add("gender", 1)
                                    .Add("lname", "Able")
                                    .Add("pictureid", 4)
                                    .Text(true);
    EXPECT_EQ(service.Post("update_profile", profile), kEmpty);
    std::string signin = SignIn("alice", "secret1", 11);
    EXPECT_NE(signin.find("<FirstName>Alicia</FirstName>"), std::string::npos);
    EXPECT_NE(signin.find("<Email>ally@example.test</Email><DisplayName>Ally</DisplayName>"
                          "<Gender>1</Gender><PictureID>4</PictureID>"),
              std::string::npos);
    alice_sid = Between(signin, "<SID>", "</SID>");

    const std::string old_digest = "e52d98c459819a11775936d8dfbb7929";  // "secret1"
    const std::string new_digest = "5ebe2294ecd0e0f08eab7690d2a6ee69";  // "secret"
    EXPECT_EQ(service.Post("change_password",
                           Alice().Add("oldp", new_digest).Add("newp", new_digest).Text(true)),
              "<torvex><OldPwdError/><err>x</err></torvex>");
    EXPECT_EQ(service.Post("change_password",
                           Alice().Add("oldp", old_digest).Add("newp", "not-a-digest").Text(true)),
              kRefusal);
    EXPECT_EQ(service.Post("change_password",
                           Alice().Add("oldp", old_digest).Add("newp", new_digest).Text(true)),
              kEmpty);
    EXPECT_EQ(SignIn("alice", "secret1", 11), kRefusal);
    EXPECT_FALSE(SignInSid("alice", "secret", 11).empty());
}

TEST_F(RecordsTest, PicturesGoToTheOwnerAndItsContacts) {
    const std::string picture = "iVBORw0KGgo_AAAA\nAAAA==";
    const std::string uploaded =
        service.Post("upload_picture", Alice().Add("picdata", picture).Text());
    const std::string pid = Between(uploaded, "<CP><PID>", "</PID></CP>");
    ASSERT_FALSE(pid.empty()) << uploaded;
    EXPECT_TRUE(pid.find_first_not_of("0123456789") == std::string::npos);

    EXPECT_EQ(
        service.Post(
            "get_pictures",
            FormBody().Add("sid", bob_sid).Add("aids", alice_aid + "," + bob_aid + ",").Text()),
        "<torvex><CCP><PID>" + pid + "</PID><D>" + picture + "</D><AID>" + alice_aid +
            "</AID></CCP></torvex>");
    EXPECT_NE(SignIn("bob", "secret2", 12)
                  .find("<CCP><PID>" + pid + "</PID><AID>" + alice_aid + "</AID></CCP>"),
              std::string::npos);
    const std::string own = SignIn("alice", "secret1", 11);
    EXPECT_NE(own.find("<MCP><PID>" + pid + "</PID><D>" + picture + "</D></MCP>"),
              std::string::npos);
    alice_sid = Between(own, "<SID>", "</SID>");

    // A stranger learns nothing of alice's picture.
    const std::string carol_aid = service.AddAccount("carol", "secret3", "Carol", "Cole");
    const std::string carol_sid = SignInSid("carol", "secret3", 13);
    EXPECT_EQ(service.Post("get_pictures",
                           FormBody().Add("sid", carol_sid).Add("aids", alice_aid + ",").Text()),
              kEmpty);

    EXPECT_EQ(service.Post("delete_picture", Alice().Text()), kEmpty);
    EXPECT_EQ(service.ControlGet("counts?login=alice"), "1 0 0 0 0 0 0 0 2");
}

// However often a request names an account, in whatever letter case, its picture is answered
// once, and answering costs the service no more than one picture's answer.
TEST_F(RecordsTest, APictureNamedOverAndOverIsAnsweredOnce) {
    const std::string bytes(256 * 1024, 'p');
    const std::string uploaded = service.Post(
        "upload_picture", Alice().Add("picdata", Base64Encode(bytes.data(), bytes.size())).Text());
    ASSERT_NE(uploaded.find("<PID>"), std::string::npos) << uploaded;
    const auto fetch = [&](int times) {
        std::string aids;
        for (int i = 0; i < times; ++i) {
            aids += (i % 2 == 0 ? alice_aid : ToLower(alice_aid)) + ",";
        }
        return service.Post("get_pictures",
                            FormBody().Add("sid", bob_sid).Add("aids", aids).Text());
    };
    const std::string once = fetch(1);
    ASSERT_NE(once.find("<CCP>"), std::string::npos);
    const long resting = service.PeakMemoryKib();
    ASSERT_GT(resting, 0);

    const std::string named_often = fetch(1000);
    EXPECT_TRUE(named_often == once) << named_often.size() << " bytes, not " << once.size();
    // One answer costs the service about 2.5 MiB here (the sanitizers keep what was freed a
    // while); one for each time the picture is named would cost hundreds.
    EXPECT_LT(service.PeakMemoryKib() - resting, 6 * 1024);
}

// Pictures that together pass what the client reads of an answer are refused whole, not cut.
TEST_F(RecordsTest, PicturesPastTheClientsBoundAreRefusedWhole) {
    const std::string bytes(kMaxPictureBytes, 'p');
    const std::string picture = Base64Encode(bytes.data(), bytes.size());
    const auto pictures_for_bob = [&](const std::string& aids) {
        const std::string answer =
            service.Post("get_pictures", FormBody().Add("sid", bob_sid).Add("aids", aids).Text());
        if (answer == kRefusal) {
            return -1;
        }
        int count = 0;
        for (size_t at = answer.find(picture); at != std::string::npos;
             at = answer.find(picture, at + picture.size())) {
            ++count;
        }
        return count;
    };
    std::string aids;
    for (int i = 0; i < 7; ++i) {
        const std::string login = "c" + std::to_string(i);
        const std::string aid = service.AddAccount(login, "secret", login, "Cole");
        service.Control("link", "a=bob&b=" + login);
        const std::string sid = SignInSid(login, "secret", 20 + i);
        const FormBody upload = FormBody().Add("sid", sid).Add("aid", aid).Add("picdata", picture);
        ASSERT_NE(service.Post("upload_picture", upload.Text()).find("<PID>"), std::string::npos);
        aids += aid + ",";
        if (i == 4) {
            // Five of them fit; seven pass 8 MiB.
            EXPECT_EQ(pictures_for_bob(aids), 5);
        }
    }
    EXPECT_EQ(pictures_for_bob(aids), -1);
}

TEST_F(RecordsTest, OfflineMessagesWaitForTheNextSignIn) {
    const std::string data = "SGVsbG8+Ym9i/w==";
    EXPECT_EQ(service.Post("send_offline_message",
                           Alice().Add("caid", bob_aid).Add("msgdata", data).Text()),
              kEmpty);
    service.Post("send_offline_message",
                 Alice().Add("caid", bob_aid).Add("msgdata", "c2Vjb25k").Text());
    // Only contacts are sent messages.
    const std::string carol_aid = service.AddAccount("carol", "secret3", "Carol", "Cole");
    EXPECT_EQ(service.Post("send_offline_message",
                           Alice().Add("caid", carol_aid).Add("msgdata", data).Text()),
              kRefusal);
    const std::string signin = SignIn("bob", "secret2", 12);
    bob_sid = Between(signin, "<SID>", "</SID>");
    const std::string om = Between(signin, "<OM>", "</OM>");
    EXPECT_TRUE(om.starts_with("<MID>1</MID><DATA>" + data + "</DATA><TIM>")) << om;
    EXPECT_TRUE(
        om.ends_with("</TIM><FNM>Alice</FNM><LNM>Able</LNM><DNM>Alice</DNM><LGN>alice</LGN>"))
        << om;

    // Only the receiver deletes, one or all.
    EXPECT_EQ(service.Post("delete_offline_message",
                           FormBody().Add("sid", alice_sid).Add("msgid", 1).Text()),
              kRefusal);
    EXPECT_EQ(service.Post("delete_offline_message",
                           FormBody().Add("sid", bob_sid).Add("msgid", 1).Text()),
              "<torvex><OM><Id>1</Id></OM></torvex>");
    EXPECT_EQ(service.ControlGet("counts?login=bob"), "1 0 0 1 0 0 0 0 2");
    EXPECT_EQ(service.Post("delete_all_offline_messages", Bob().Text()), kEmpty);
    EXPECT_EQ(service.ControlGet("counts?login=bob"), "1 0 0 0 0 0 0 0 2");
}

TEST_F(RecordsTest, VoicemailIsSentHeardForwardedAndDeleted) {
    const std::string ogg = "T2dnUwACAAAA_w==\n";
    const std::string sent = service.Post("send_voicemail", FormBody()
                                                                .Add("sid", alice_sid)
                                                                .Add("aid", bob_aid)
                                                                .Add("senderaid", alice_aid)
                                                                .Add("vmdata", ogg)
                                                                .Add("vmsubject", "Hi")
                                                                .Text());
    const std::string vid = Between(sent, "<vm><id>", "</id>");
    ASSERT_EQ(vid, "1") << sent;
    EXPECT_NE(sent.find("<aid>" + bob_aid + "</aid><dt>"), std::string::npos);
    EXPECT_TRUE(sent.ends_with("</dt><sb>Hi</sb></vm></torvex>"));
    // A sender may not pose as another account.
    EXPECT_EQ(service.Post("send_voicemail", FormBody()
                                                 .Add("sid", alice_sid)
                                                 .Add("aid", bob_aid)
                                                 .Add("senderaid", bob_aid)
                                                 .Add("vmdata", ogg)
                                                 .Add("vmsubject", "x")
                                                 .Text()),
              kRefusal);

    std::string signin = SignIn("bob", "secret2", 12);
    bob_sid = Between(signin, "<SID>", "</SID>");
    EXPECT_NE(signin.find("<VS>false</VS><VSJ>Hi</VSJ><VF>" + alice_aid + "</VF></VM>"),
              std::string::npos);
    EXPECT_EQ(
        service.Post("get_voicemail", FormBody().Add("sid", alice_sid).Add("vmid", vid).Text()),
        kRefusal);
    EXPECT_EQ(service.Post("get_voicemail", FormBody().Add("sid", bob_sid).Add("vmid", vid).Text()),
              "<torvex><VM><VMID>1</VMID><DAT>" + ogg + "</DAT></VM></torvex>");

    const std::string forwarded = service.Post("forward_voicemail", FormBody()
                                                                        .Add("sid", bob_sid)
                                                                        .Add("aid", alice_aid)
                                                                        .Add("senderaid", bob_aid)
                                                                        .Add("vmsubject", "FWD: Hi")
                                                                        .Add("vmid", vid)
                                                                        .Text());
    EXPECT_EQ(Between(forwarded, "<vm><id>", "</id>"), "2") << forwarded;
    EXPECT_EQ(
        service.Post("delete_voicemail", FormBody().Add("sid", bob_sid).Add("vmid", vid).Text()),
        "<torvex><vm><id>1</id></vm></torvex>");
    signin = SignIn("alice", "secret1", 11);
    EXPECT_NE(signin.find("<VID>2</VID>"), std::string::npos);
    EXPECT_NE(signin.find("<VSJ>FWD: Hi</VSJ><VF>" + bob_aid + "</VF>"), std::string::npos);
    EXPECT_EQ(service.ControlGet("counts?login=bob"), "1 0 0 0 0 0 0 0 2");
}

TEST_F(RecordsTest, CallLogsAreCountedAtSignIn) {
    const std::string added = service.Post("add_call_log", Alice()
                                                               .Add("time", "02/06/2007 17:05:09")
                                                               .Add("who", "bob")
                                                               .Add("type", 2)
                                                               .Add("duration", "0")
                                                               .Add("display", "")
                                                               .Text());
    EXPECT_EQ(added,
              "<torvex><CLOG><ID>1</ID><M>02/06/2007 "
              "17:05:09</M><W>bob</W><T>2</T><D>0</D></CLOG></torvex>");
    service.Post("add_call_log", Alice()
                                     .Add("time", "t")
                                     .Add("who", "bob")
                                     .Add("type", 0)
                                     .Add("duration", "61")
                                     .Add("display", "")
                                     .Text());
    EXPECT_EQ(service.Post("add_call_log", Alice()
                                               .Add("time", "t")
                                               .Add("who", "bob")
                                               .Add("type", 3)
                                               .Add("duration", "1")
                                               .Add("display", "")
                                               .Text()),
              kRefusal);
    EXPECT_EQ(service.Post("get_call_logs", Alice().Text()),
              "<torvex><CLOG><ID>1</ID><M>02/06/2007 17:05:09</M><W>bob</W><T>2</T><D>0</D></CLOG>"
              "<CLOG><ID>2</ID><M>t</M><W>bob</W><T>0</T><D>61</D></CLOG></torvex>");
    EXPECT_EQ(service.Post("delete_call_log", Bob().Add("callid", 1).Text()), kRefusal);
    EXPECT_EQ(service.Post("delete_call_log", Alice().Add("callid", 1).Text()),
              "<torvex><CLOG><ID>1</ID></CLOG></torvex>");
    EXPECT_NE(
        SignIn("alice", "secret1", 11).find("<CA><OUTG>1</OUTG><INCM>0</INCM><MISS>0</MISS></CA>"),
        std::string::npos);
}

TEST_F(RecordsTest, AddressBookEntriesInBothVocabularies) {
    const char* keys[] = {"FirstName",   "LastName",   "NickName",    "HomePhone",   "HomeCell",
                          "HomeFax",     "WorkPhone",  "WorkCell",    "WorkFax",     "HomeStreet",
                          "HomeCity",    "HomeState",  "HomeZip",     "HomeCountry", "HomeEmail",
                          "HomeWebsite", "WorkStreet", "WorkCity",    "WorkState",   "WorkZip",
                          "WorkCountry", "WorkEmail",  "WorkWebsite", "WorkName",    "WorkTitle"};
    auto entry = [&](FormBody body, const std::string& prefix) {
        body.Add("cid", "");
        for (const char* key : keys) {
            body.Add(key, prefix + key);
        }
        return body.Text();
    };
    const std::string added = service.Post("add_address_entry", entry(Alice(), ""));
    EXPECT_TRUE(
        added.starts_with("<torvex><AB><id>1</id><CID></CID><F>FirstName</F><L>LastName</L>"
                          "<N>NickName</N><HP>HomePhone</HP><HM>HomeCell</HM>"))
        << added;
    EXPECT_TRUE(added.ends_with("<WNM>WorkName</WNM><WTT>WorkTitle</WTT></AB></torvex>"));

    FormBody modify;
    modify.Add("sid", alice_sid).Add("abid", 1);
    EXPECT_NE(
        service.Post("modify_address_entry", entry(modify, "new ")).find("<F>new FirstName</F>"),
        std::string::npos);
    const std::string signin = SignIn("alice", "secret1", 11);
    EXPECT_NE(signin.find("<AB><ABID>1</ABID><NN>new NickName</NN><FN>new FirstName</FN>"
                          "<LN>new LastName</LN><CID></CID><HP>new HomePhone</HP>"
                          "<WP>new WorkPhone</WP><HC>new HomeCell</HC><WC>new WorkCell</WC>"),
              std::string::npos)
        << signin;
    alice_sid = Between(signin, "<SID>", "</SID>");

    EXPECT_EQ(
        service.Post("delete_address_entry", FormBody().Add("sid", bob_sid).Add("abid", 1).Text()),
        kRefusal);
    EXPECT_EQ(service.Post("delete_address_entry",
                           FormBody().Add("sid", alice_sid).Add("abid", 1).Text()),
              "<torvex><AB><id>1</id></AB></torvex>");
}

TEST_F(RecordsTest, PortfoliosFeedsStationsAndReports) {
    const std::string created =
        service.Post("create_portfolio",
                     Alice().Add("portfolioname", "Tech").Add("stocks", "IBM, MSFT,").Text());
    EXPECT_EQ(created,
              "<torvex><PTF><PID>1</PID><PN>Tech</PN><STK>IBM, MSFT,</STK></PTF></torvex>");
    EXPECT_EQ(
        service.Post("delete_portfolio", FormBody().Add("sid", bob_sid).Add("pids", "1,").Text()),
        kRefusal);
    EXPECT_NE(SignIn("alice", "secret1", 11)
                  .find("<SQ><PID>1</PID><PN>Tech</PN><STK>IBM, MSFT,</STK></SQ>"),
              std::string::npos);
    alice_sid = SignInSid("alice", "secret1", 11);
    EXPECT_EQ(
        service.Post("delete_portfolio", FormBody().Add("sid", alice_sid).Add("pids", "1,").Text()),
        "<torvex><PTF><PID>1,</PID><PN></PN><STK></STK></PTF></torvex>");

    const std::string feed = service.BaseUrl() + "/feeds/news.xml";
    EXPECT_EQ(service.Post("add_feed", Alice().Add("feedurl", feed).Text()),
              "<torvex><RSS><id>1</id><Feed>" + feed + "</Feed></RSS></torvex>");
    EXPECT_TRUE(
        service.Fetch("/feeds/news.xml", "", true).starts_with("<rss version=\"2.0\"><channel>"));

    const std::string stations =
        service.Post("get_stations", FormBody().Add("sid", alice_sid).Text());
    const std::string playlist_url = Between(stations, "<URL>", "</URL>");
    EXPECT_EQ(playlist_url, service.BaseUrl() + "/radio/1.pls");
    EXPECT_TRUE(
        service.Fetch("/radio/1.pls", "", true).starts_with("[playlist]\nNumberOfEntries=1\n"));
    EXPECT_NE(service.Fetch("/weather/KJFK.TXT", "", true).find("KJFK 061651Z"), std::string::npos);
    EXPECT_TRUE(service.Fetch("/d/quotes.xml", "f=sl1d1t1c1ohgv&e=xml&s=IBM,%5EDJI,")
                    .starts_with("\"IBM\","));
    // Kept for the tests, by its path.
    EXPECT_EQ(service.ControlGet("requests?operation=/d/quotes.xml"),
              "f=sl1d1t1c1ohgv&e=xml&s=IBM,%5EDJI,\n");

    EXPECT_EQ(
        service.Post("send_sms", Alice().Add("caid", bob_aid).Add("msg", "hello & bye").Text()),
        kEmpty);
    EXPECT_EQ(service.Post("send_videomail", Alice()
                                                 .Add("tolist", bob_aid + ",")
                                                 .Add("cclist", "")
                                                 .Add("subject", "clip")
                                                 .Add("message", "see")
                                                 .Add("file", "MCaydY4m_")
                                                 .Add("format", "asf")
                                                 .Text()),
              "<torvex />");
    EXPECT_EQ(service.ControlGet("reports?kind=sms"), "alice " + bob_aid + " hello & bye\n");
    EXPECT_EQ(service.ControlGet("reports?kind=videomail"), "alice " + bob_aid + ", clip\n");
}

}  // namespace
}  // namespace torvex
