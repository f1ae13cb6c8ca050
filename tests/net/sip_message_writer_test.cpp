// A message's text as the program writes it, against oSIP's own writing of the same message: the
// peers' messages and answers, and received texts with every kind of part the writer takes on
// and some it leaves to oSIP; an answer written straight from its request, against the answer
// built from it.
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

// Both sides of the comparisons start from the same parsed message, so a difference lies in the
// writing and not in the reading. A failed writing gives an empty string, which no written message
// equals.
std::string OsipWriting(const SipMessage& message) {
    // Marks the message as changed. Without this oSIP may hand back a text it kept from an earlier
    // writing or from parsing, and the comparison would not show how it builds one from the parts.
    osip_message_force_update(message.Raw());
    char* text = nullptr;
    size_t length = 0;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_EQ(osip_message_to_str(message.Raw(), &text, &length), 0);
    std::string result = text != nullptr ? std::string(text, length) : std::string();
    // oSIP allocates the text and the caller owns it, so it is copied into the result first and
    // then released with oSIP's own function.
    osip_free(text);
    return result;
}

// Follows one message through its life: built and written by the sender, read back from those
// bytes, then answered. The built and the parsed form are compared separately, since they reach
// the writer by different paths.
TEST(SipMessageWriterTest, AgentsMessagesAreWrittenAsOsipWritesThem) {
    // oSIP writes a length of more than five digits otherwise, which its own writer then does.
    for (const std::string& body : {std::string(), std::string("<IM><Text>hello</Text></IM>"),
                                    std::string(99999, 'x'), std::string(100000, 'x')}) {
        SCOPED_TRACE(body.size());
        const std::unique_ptr<SipMessage> request = AgentRequest(body);
        ASSERT_NE(request, nullptr);
        // The sizes are 0, 27, 99999 and 100000. The third is the last length with five digits and
        // is still plain; the fourth has six and gives no value, yet the next line must hold for
        // it too.
        EXPECT_EQ(WritePlainMessage(*request->Raw()).has_value(), body.size() < 100000);
        EXPECT_EQ(*request->ToString(), OsipWriting(*request));

        const std::string sent = *request->ToString();
        const std::unique_ptr<SipMessage> received = SipMessage::Parse(sent.data(), sent.size());
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(*received->ToString(), OsipWriting(*received));

        // The answer is expected to be plain for all four sizes, even after the request of 100000
        // bytes, so the length of the request's body does not count against its answer.
        std::unique_ptr<SipMessage> answer = MakeResponse(*received, 200, "OK");
        answer->SetHeader("User-Agent", PeerUserAgent::kUserAgent);
        answer->AddAllow(PeerUserAgent::kAllowedMethods);
        EXPECT_TRUE(WritePlainMessage(*answer->Raw()));
        EXPECT_EQ(*answer->ToString(), OsipWriting(*answer));
    }
}

// The head is the start line without its line end, which the test adds; the rest runs from the
// first header through the empty line to the body.
struct WriterCase {
    const char* what;
    const char* head;
    const char* rest;
    bool plain;  // written by the program's own writer
};

// The first case gathers compact names, repeated headers, parameters, an empty value and an
// unknown header in one text that the plain writer must still take. The cases marked false bring
// in a part it declines: an escape, a Via comment, an IPv6 host, a multipart body, an Accept
// header.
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
        // Pins down which writer is at work. The comparison of texts alone would still pass if the
        // plain writer declined everything and oSIP wrote it all.
        EXPECT_EQ(WritePlainMessage(*message->Raw()).has_value(), item.plain);
        EXPECT_EQ(*message->ToString(), OsipWriting(*message));
    }
}

// The answer the agent used to build and send: MakeResponse's, with this To tag where it sets
// one, and the agent's headers.
std::string BuiltAnswer(const SipMessage& request, int status, const char* reason) {
    // The two bracketed results stand for failures. They cannot equal a written answer, so a
    // failure shows up as a readable mismatch.
    std::unique_ptr<SipMessage> answer = MakeResponse(request, status, reason);
    if (answer == nullptr) {
        return "(none)";
    }
    // A 100 answer gets no tag here, and a To that already has one keeps it. For an untagged
    // request this means 200 and 486 carry the fixed tag and 100 does not.
    if (status > 100 && request.ToTag().empty()) {
        answer->SetToTag("9177d612da");
    }
    PeerUserAgent::AddAgentHeaders(*answer);
    return answer->ToString().value_or("(unwritable)");
}

// The tag handed to WritePlainAnswer is the one BuiltAnswer sets, otherwise the two texts could
// not be equal. The parameter ta=1 in one case shares its first letters with tag and must not be
// taken for it.
TEST(SipMessageWriterTest, AnswersWrittenFromTheRequestAreTheAnswersBuiltFromIt) {
    const char* const kRest =
        "Call-ID: a35398ba\r\nCSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n"
        "Content-Length: 2\r\n\r\nhi";
    const struct {
        const char* what;
        std::string head;
        bool plain;  // written from the request
    } cases[] = {
        {"as a peer sends it",
         "Via: SIP/2.0/UDP 127.77.61.1:54795;rport=54795;branch=z9hG4bKc4;received=127.77.61.9\r\n"
         "From: ALICE <sip:ALICE@127.77.61.1:54795>;tag=82cc785241\r\n"
         "To: BOB <sip:BOB@127.77.61.2:41769>\r\n",
         true},
        {"To tagged already, two Vias, quoted name",
         "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nVia: SIP/2.0/UDP h2:5;branch=z9hG4bK2\r\n"
         "From: \"Al B\" <sip:al@a.example;lr>;tag=1\r\nTo: <sip:bo@b>;tag=2\r\n",
         true},
        {"To with a tag of no value",
         "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
         "To: <sip:c@d>;tag;x=y\r\n",
         true},
        {"To with a parameter named like tag",
         "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\n"
         "To: <sip:c@d>;ta=1\r\n",
         true},
        {"an escaped From user",
         "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a%20b@b>;tag=1\r\nTo: <sip:c@d>\r\n",
         false},
        {"a Via comment",
         "Via: SIP/2.0/UDP h (c);branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\nTo: <sip:c@d>\r\n",
         false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const std::string text = "MESSAGE sip:bo@b SIP/2.0\r\n" + item.head + kRest;
        const std::unique_ptr<SipMessage> request = SipMessage::Parse(text.data(), text.size());
        ASSERT_NE(request, nullptr);
        // 100 is the status for which BuiltAnswer sets no To tag; 200 and 486 are final answers,
        // with different reason texts.
        for (const auto& [status, reason] :
             {std::pair{200, "OK"}, std::pair{100, "Trying"}, std::pair{486, "Busy Here"}}) {
            const std::optional<std::string> written = WritePlainAnswer(
                *request->Raw(), status, reason, "9177d612da", PeerUserAgent::AgentHeaders());
            // Whether an answer can be written this way depends on the request alone: the
            // expectation is the same for all three statuses. Without a value there is no text to
            // compare.
            ASSERT_EQ(written.has_value(), item.plain) << status;
            if (written) {
                EXPECT_EQ(*written, BuiltAnswer(*request, status, reason)) << status;
            }
        }
    }
}

}  // namespace
}  // namespace torvex
