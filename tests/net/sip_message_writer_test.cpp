// A message's text as the program writes it, against oSIP's own writing of the same message: the
// peers' messages and answers, and received texts with every kind of part the writer takes on
// and some it leaves to oSIP.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "net/peer_user_agent.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_message_writer.h"
#include "net/sip_osip.h"
#include "tests/support/agent_request.h"

namespace torvex {
namespace {

std::string OsipWriting(const SipMessage& message) {
    osip_message_force_update(message.Raw());
    char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(osip_message_to_str(message.Raw(), &text, &length), 0);
    std::string result = text != nullptr ? std::string(text, length) : std::string();
    osip_free(text);
    return result;
}

TEST(SipMessageWriterTest, AgentsMessagesAreWrittenAsOsipWritesThem) {
    // oSIP writes a length of more than five digits otherwise, which its own writer then does.
    for (const std::string& body : {std::string(), std::string("<IM><Text>hello</Text></IM>"),
                                    std::string(99999, 'x'), std::string(100000, 'x')}) {
        SCOPED_TRACE(body.size());
        const std::unique_ptr<SipMessage> request = AgentRequest(body);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(WritePlainMessage(*request->Raw()).has_value(), body.size() < 100000);
        EXPECT_EQ(*request->ToString(), OsipWriting(*request));

        const std::string sent = *request->ToString();
        const std::unique_ptr<SipMessage> received = SipMessage::Parse(sent.data(), sent.size());
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(*received->ToString(), OsipWriting(*received));

        std::unique_ptr<SipMessage> answer = MakeResponse(*received, 200, "OK");
        answer->SetHeader("User-Agent", PeerUserAgent::kUserAgent);
        answer->AddAllow(PeerUserAgent::kAllowedMethods);
        EXPECT_TRUE(WritePlainMessage(*answer->Raw()));
        EXPECT_EQ(*answer->ToString(), OsipWriting(*answer));
    }
}

struct WriterCase {
    const char* what;
    const char* head;
    const char* rest;
    bool plain;  // written by the program's own writer
};

TEST(SipMessageWriterTest, ReceivedTextsAreWrittenAsOsipWritesThem) {
    const WriterCase cases[] = {
        {"names and parameters", "MESSAGE sip:bob:pw@h.example:5060;transport=udp;lr SIP/2.0",
         "v: SIP/2.0/TCP 192.0.2.1:5061;received=192.0.2.9;rport=4;branch=z9hG4bKa\r\n"
         "Via: SIP/2.0/UDP h2\r\n"
         "Route: <sip:r1.example;lr>\r\nRecord-Route: \"Proxy\" <sip:p;lr>;x=y\r\n"
         "f: Al <sip:al@a.example>;tag=1\r\nTo: sip:bo@b\r\ni: abc@host\r\nCSeq: 7 MESSAGE\r\n"
         "m: <sip:al@192.0.2.1:5061>;expires=30;q=0.5\r\nAllow: INVITE, BYE\r\nallow: ACK\r\n"
         "c: text/plain;charset=utf-8;format=flowed\r\nMime-Version: 1.0\r\n"
         "X-odd-NAME: some value, with; all: sorts\r\nsubject: \r\nContent-Length: 5\r\n\r\nhello",
         true},
        {"an answer without body", "SIP/2.0 486 Busy Here",
         "Via: SIP/2.0/UDP 192.0.2.1\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>;tag=2\r\n"
         "Call-ID: x\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
         true},
        {"a body without type", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP h\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
         "CSeq: 1 OPTIONS\r\nContent-Length: 4\r\n\r\nbody",
         true},
        {"a type without body", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP h\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
         "CSeq: 1 OPTIONS\r\nContent-Type: a/b\r\n\r\n",
         true},
        {"an escaped user", "MESSAGE sip:b%20b@h SIP/2.0",
         "Via: SIP/2.0/UDP h\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
         "CSeq: 1 MESSAGE\r\n\r\n",
         false},
        {"a Via comment", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP h (comment)\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\n"
         "Call-ID: x\r\nCSeq: 1 OPTIONS\r\n\r\n",
         false},
        {"an IPv6 host", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP [::1]:5060\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\n"
         "Call-ID: x\r\nCSeq: 1 OPTIONS\r\n\r\n",
         false},
        {"a multipart body", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP h\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
         "CSeq: 1 OPTIONS\r\nContent-Type: multipart/mixed;boundary=zz\r\n\r\n"
         "--zz\r\nContent-Type: a/b\r\n\r\none\r\n--zz--\r\n",
         false},
        {"an Accept header", "SIP/2.0 200 OK",
         "Via: SIP/2.0/UDP h\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\nCall-ID: x\r\n"
         "CSeq: 1 OPTIONS\r\nAccept: text/plain\r\n\r\n",
         false},
    };
    for (const WriterCase& item : cases) {
        SCOPED_TRACE(item.what);
        const std::string text = std::string(item.head) + "\r\n" + item.rest;
        const std::unique_ptr<SipMessage> message = SipMessage::Parse(text.data(), text.size());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(WritePlainMessage(*message->Raw()).has_value(), item.plain);
        EXPECT_EQ(*message->ToString(), OsipWriting(*message));
    }
}

}  // namespace
}  // namespace torvex
