/*
 * Checks SIP messages as text and as objects, without a socket: they are parsed, changed through
 * setters, or built as requests, answers and ACKs, and then read back through accessors or
 * searched in the text from ToString(). Parsing and building report refusal by a null pointer,
 * which the tests check where refusal is the point. One constant message serves several tests;
 * each parses its own copy, so changes made in one do not reach another. The last test covers the
 * reading of a host and port from a URI.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/sip_message.h"
#include "net/sip_message_builder.h"

namespace torvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Passes the length along, so a NUL inside the text does not end it.
std::unique_ptr<SipMessage> ParseText(const std::string& text) {
    return SipMessage::Parse(text.data(), text.size());
}

// The body is made with an explicit length of 7, matching its Content-Length; without it the
// string would stop at the NUL and hold just "abc". Two Vias and two Record-Routes are there so
// that tests can check count and order.
const std::string kMessageWithNul =
    std::string(
        "MESSAGE sip:BOB@192.168.1.20:5062 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.168.1.10:5060;rport=5070;branch=z9hG4bK1\r\n"
        "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK0\r\n"
        "From: ALICE <sip:ALICE@192.168.1.10:5060>;tag=from1\r\n"
        "To: BOB <sip:BOB@192.168.1.20:5062>\r\n"
        "Call-ID: call-1\r\n"
        "CSeq: 7 MESSAGE\r\n"
        "Contact: <sip:ALICE@192.168.1.10:5060>\r\n"
        "Record-Route: <sip:p1.example;lr>\r\n"
        "Record-Route: <sip:p2.example;lr>\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Length: 7\r\n\r\n") +
    std::string("abc\0def", 7);

TEST(SipMessageTest, ParsesAndWritesBackTheSameMessage) {
    auto message = ParseText(kMessageWithNul);
    ASSERT_NE(message, nullptr);
    auto text = message->ToString();
    ASSERT_TRUE(text);
    auto again = ParseText(*text);
    ASSERT_NE(again, nullptr);

    // The same checks run on the first reading and on the one made from the written text, so a
    // value lost or altered in writing shows up in the second round.
    for (const SipMessage* m : {message.get(), again.get()}) {
        EXPECT_TRUE(m->IsRequest());
        EXPECT_EQ(m->Method(), "MESSAGE");
        EXPECT_EQ(m->RequestUri(), "sip:BOB@192.168.1.20:5062");
        EXPECT_EQ(m->CallId(), "call-1");
        EXPECT_EQ(m->CSeqNumber(), 7u);
        EXPECT_EQ(m->CSeqMethod(), "MESSAGE");
        EXPECT_EQ(m->FromTag(), "from1");
        // The To header has no tag, which reads as an empty string.
        EXPECT_EQ(m->ToTag(), "");
        EXPECT_EQ(m->FromUser(), "ALICE");
        EXPECT_EQ(m->ToUser(), "BOB");
        EXPECT_EQ(m->ViaCount(), 2u);
        EXPECT_EQ(m->TopViaBranch(), "z9hG4bK1");
        // The rport differs from the port 5060 in the same Via, so a mix-up of the two would be
        // noticed.
        EXPECT_EQ(m->TopViaRport(), 5070);
        EXPECT_EQ(m->FirstContactUri(), "sip:ALICE@192.168.1.10:5060");
        EXPECT_EQ(m->RecordRoutes(),
                  (std::vector<std::string>{"<sip:p1.example;lr>", "<sip:p2.example;lr>"}));
        // The body text ends at the body's first NUL byte.
        EXPECT_EQ(m->BodyText(), "abc");
    }
}

TEST(SipMessageTest, RefusesWhatIsNotSip) {
    EXPECT_EQ(ParseText("hello there\r\n\r\n"), nullptr);
    // Empty input is refused with null like any other text that is not SIP.
    EXPECT_EQ(ParseText(""), nullptr);
}

TEST(SipMessageTest, ChangedHeadersReachTheWireText) {
    auto message = ParseText(kMessageWithNul);
    ASSERT_NE(message, nullptr);
    message->SetCallId("other-call");
    message->SetCSeqNumber(42);
    message->SetFromTag("f2");
    message->SetToTag("t2");
    // Branch and transport are set one by one; the address and the rport of the top Via must stay
    // as they were, which the check of the whole Via line below confirms.
    message->SetTopViaBranch("z9hG4bKnew");
    message->SetTopViaTransport("TCP");
    // Replaces the whole list: both old routes go, which the check for "p2.example" confirms.
    message->SetRecordRoutes({"<sip:only.example;lr>"});
    // Set twice on purpose: the second value must take the place of the first instead of adding
    // another Expires line.
    message->SetHeader("Expires", "120");
    message->SetHeader("Expires", "0");
    // Unlike SetHeader, repeated calls collect: the two methods end up in one Allow line, in the
    // order added.
    message->AddAllow("INVITE");
    message->AddAllow("BYE");
    message->SetBody("v=0\r\n", "application/sdp");

    std::string text = *message->ToString();
    EXPECT_THAT(text, HasSubstr("Call-ID: other-call\r\n"));
    EXPECT_THAT(text, HasSubstr("CSeq: 42 MESSAGE\r\n"));
    EXPECT_THAT(text, HasSubstr(";tag=f2"));
    EXPECT_THAT(text, HasSubstr(";tag=t2"));
    EXPECT_THAT(text, HasSubstr("Via: SIP/2.0/TCP 192.168.1.10:5060;rport=5070;branch=z9hG4bKnew"));
    EXPECT_THAT(text, HasSubstr("Record-Route: <sip:only.example;lr>\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("p2.example")));
    EXPECT_THAT(text, HasSubstr("Expires: 0\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("Expires: 120")));
    EXPECT_THAT(text, HasSubstr("Allow: INVITE, BYE\r\n"));
    EXPECT_THAT(text, HasSubstr("Content-Type: application/sdp\r\n"));
    EXPECT_THAT(text, HasSubstr("\r\n\r\nv=0\r\n"));
    // Reading the text once more shows that the length written fits the new body; the old one was
    // 7 bytes, this one is 5.
    auto reread = ParseText(text);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->BodyText(), "v=0\r\n");

    // Both Vias of the original give way to a single new one, so the count drops from 2 to 1.
    message->ReplaceVias("UDP", "203.0.113.9", 6000, "z9hG4bKcancel");
    // An empty body also takes the Content-Type away, while a Content-Length of 0 is still
    // written.
    message->SetBody("", "");
    text = *message->ToString();
    EXPECT_THAT(text,
                HasSubstr("Via: SIP/2.0/UDP 203.0.113.9:6000;rport;branch=z9hG4bKcancel\r\n"));
    EXPECT_EQ(ParseText(text)->ViaCount(), 1u);
    EXPECT_THAT(text, Not(HasSubstr("Content-Type")));
    EXPECT_THAT(text, HasSubstr("Content-Length: 0"));
}

TEST(SipMessageBuilderTest, RequestCarriesTheHeadersOfANewRequest) {
    SipViaAddress via{"192.168.1.10", 5060};
    // The arguments are method, To, From, Contact and the address for the Via. The Request-URI
    // comes from the To address, without its display name and brackets.
    auto request = MakeRequest("MESSAGE", "BOB <sip:BOB@192.168.1.20:5062>",
                               "ALICE <sip:ALICE@192.168.1.10:5060>",
                               "ALICE <sip:ALICE@192.168.1.10:5060>", via);
    ASSERT_NE(request, nullptr);
    std::string text = *request->ToString();
    EXPECT_THAT(text, StartsWith("MESSAGE sip:BOB@192.168.1.20:5062 SIP/2.0\r\n"));
    EXPECT_THAT(text, HasSubstr("Via: SIP/2.0/UDP 192.168.1.10:5060;rport;branch=z9hG4bK"));
    EXPECT_THAT(text, HasSubstr("To: BOB <sip:BOB@192.168.1.20:5062>\r\n"));
    EXPECT_THAT(text, HasSubstr("From: ALICE <sip:ALICE@192.168.1.10:5060>;tag="));
    EXPECT_THAT(text, HasSubstr("Contact: ALICE <sip:ALICE@192.168.1.10:5060>\r\n"));
    EXPECT_THAT(text, HasSubstr("CSeq: 1 MESSAGE\r\n"));
    EXPECT_THAT(text, HasSubstr("Max-Forwards: 70\r\n"));
    // The relay finds a message's Call-ID as the text before the CSeq header.
    EXPECT_LT(text.find("Call-ID: "), text.find("CSeq: "));

    // Nearly the same arguments again: From tag, Call-ID and branch must still differ, as they are
    // made new for each request. The empty Contact argument leaves the header out.
    auto other = MakeRequest("MESSAGE", "BOB <sip:BOB@192.168.1.20:5062>",
                             "ALICE <sip:ALICE@192.168.1.10:5060>", "", via);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(request->FromTag(), other->FromTag());
    EXPECT_NE(request->CallId(), other->CallId());
    EXPECT_NE(request->TopViaBranch(), other->TopViaBranch());
    EXPECT_TRUE(other->FirstContactUri().empty());

    // A To that cannot be read as an address gives null instead of a request.
    EXPECT_EQ(MakeRequest("MESSAGE", "not an address <", "ALICE <sip:A@h>", "", via), nullptr);
}

TEST(SipMessageBuilderTest, RegisterHasItsOwnRequestUri) {
    auto request = MakeRegister("sip:provider.example", "ALICE <sip:alice@provider.example>",
                                "ALICE <sip:alice@provider.example>",
                                "<sip:alice@203.0.113.9:6000>", {"10.0.0.2", 6000});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->RequestUri(), "sip:provider.example");
    EXPECT_EQ(request->CSeqMethod(), "REGISTER");
    EXPECT_EQ(request->FirstContactUri(), "sip:alice@203.0.113.9:6000");
    // Blanks around a display name are not kept, and make no other address.
    EXPECT_NE(MakeRegister("sip:provider.example", "Alice  <sip:alice@provider.example>",
                           "Alice  <sip:alice@provider.example>", "", {"10.0.0.2", 6000}),
              nullptr);
    // A provider's domain that would end the request line is no Request-URI.
    EXPECT_EQ(MakeRegister("sip:provider.example\r\nX-Added: 1", "<sip:alice@provider.example>",
                           "<sip:alice@provider.example>", "", {"10.0.0.2", 6000}),
              nullptr);
}

TEST(SipMessageBuilderTest, ResponseCopiesTheRequestsDialogHeaders) {
    auto request = ParseText(kMessageWithNul);
    ASSERT_NE(request, nullptr);

    auto ok = MakeResponse(*request, 200, "OK");
    ASSERT_NE(ok, nullptr);
    std::string text = *ok->ToString();
    EXPECT_THAT(text, StartsWith("SIP/2.0 200 OK\r\n"));
    // The Vias must keep the request's order, because an answer finds its way back by them from
    // the top down.
    EXPECT_LT(text.find("branch=z9hG4bK1"), text.find("branch=z9hG4bK0"));
    EXPECT_EQ(ok->CallId(), "call-1");
    EXPECT_EQ(ok->CSeqNumber(), 7u);
    EXPECT_EQ(ok->CSeqMethod(), "MESSAGE");
    EXPECT_EQ(ok->FromTag(), "from1");
    // The request had no To tag, so the answer has to bring one of its own.
    EXPECT_FALSE(ok->ToTag().empty());
    // The request's body must not turn up in the answer.
    EXPECT_THAT(text, Not(HasSubstr("abc")));

    // Without a phrase given, the standard one for the code is filled in. A 100 gets no To tag,
    // unlike the 200 above.
    auto trying = MakeResponse(*request, 100);
    EXPECT_EQ(trying->ReasonPhrase(), "Trying");
    EXPECT_TRUE(trying->ToTag().empty());
}

TEST(SipMessageBuilderTest, AckOfA2xxFollowsTheAnswer) {
    auto invite =
        MakeRequest("INVITE", "<sip:200@provider.example>", "<sip:alice@provider.example>",
                    "<sip:alice@203.0.113.9:6000>", {"10.0.0.2", 6000});
    ASSERT_NE(invite, nullptr);
    // A number other than the 1 of a new request, so that the ACK can be seen to take over the
    // INVITE's and not start afresh.
    invite->SetCSeqNumber(5);
    auto ok = MakeResponse(*invite, 200, "OK");
    // Given as p1, p2; the ACK must list them the other way round, since the caller's route set is
    // the reverse of the Record-Routes in the answer.
    ok->SetRecordRoutes({"<sip:p1.example;lr>", "<sip:p2.example;lr>"});
    // An answer written by hand because it needs a Contact, which the built one lacks. Its tags
    // and Call-ID do not belong to the INVITE; the test reads just the Request-URI that comes from
    // its Contact.
    auto contact_source = ParseText(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.2:6000;branch=z9hG4bKx\r\n"
        "From: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\nCall-ID: x\r\nCSeq: 5 INVITE\r\n"
        "Contact: <sip:200@198.51.100.7:5080>\r\nContent-Length: 0\r\n\r\n");
    ASSERT_NE(contact_source, nullptr);

    auto ack = MakeAckFor2xx(*invite, *ok, {"10.0.0.2", 6000});
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->Method(), "ACK");
    EXPECT_EQ(ack->RequestUri(), "sip:200@provider.example");  // no Contact: the INVITE's URI
    EXPECT_EQ(ack->CSeqNumber(), 5u);
    EXPECT_EQ(ack->CSeqMethod(), "ACK");
    EXPECT_EQ(ack->CallId(), invite->CallId());
    EXPECT_EQ(ack->FromTag(), invite->FromTag());
    // The To tag comes from the answer, as the INVITE was sent without one.
    EXPECT_EQ(ack->ToTag(), ok->ToTag());
    // The ACK of a 2xx is a transaction of its own and so needs a new branch.
    EXPECT_NE(ack->TopViaBranch(), invite->TopViaBranch());
    std::string text = *ack->ToString();
    EXPECT_LT(text.find("Route: <sip:p2.example;lr>"), text.find("Route: <sip:p1.example;lr>"));

    // With a Contact in the answer, the ACK goes to that URI and no longer to the INVITE's.
    auto ack_to_contact = MakeAckFor2xx(*invite, *contact_source, {"10.0.0.2", 6000});
    ASSERT_NE(ack_to_contact, nullptr);
    EXPECT_EQ(ack_to_contact->RequestUri(), "sip:200@198.51.100.7:5080");
}

TEST(SipTargetTest, ReadsHostAndPortOfASipUri) {
    struct Case {
        const char* uri;
        bool valid;
        const char* host;
        int port;
    };
    // A URI without a port gets 5060, the standard SIP port, and parameters such as
    // ";transport=udp" must not end up in the host.
    const Case cases[] = {
        {"sip:BOB@192.168.1.20:5062", true, "192.168.1.20", 5062},
        {"sip:provider.example", true, "provider.example", 5060},
        {"sip:alice@10.0.0.1;transport=udp", true, "10.0.0.1", 5060},
        {"not a uri", false, "", 0},
    };
    for (const Case& c : cases) {
        auto target = SipTarget::FromUri(c.uri);
        ASSERT_EQ(target.has_value(), c.valid) << c.uri;
        // The row that cannot be read has no target, so its host and port are not compared.
        if (target) {
            EXPECT_EQ(target->host, c.host) << c.uri;
            EXPECT_EQ(target->port, c.port) << c.uri;
        }
    }
}

}  // namespace
}  // namespace torvex
