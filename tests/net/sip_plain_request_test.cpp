// A request read without oSIP's parser, against oSIP's parse and check of the same text.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_message_check.h"
#include "net/sip_osip.h"
#include "net/sip_plain_request.h"

namespace torvex {
namespace {

// Sixteen bytes long, the number the default Content-Length states. A case that changes one of the
// two has to keep the other in step, unless the mismatch is what it tests.
constexpr char kBody[] = "<doc>hello</doc>";

// A request as a peer agent writes it, each header line open to change ("" leaves it out).
struct PeerRequestParts {
    std::string start = "MESSAGE sip:BOB@127.77.61.2:41769 SIP/2.0";
    // The rport parameter has no value here, so fixing the Via for the source has one to fill in.
    std::string via = "Via: SIP/2.0/UDP 127.77.61.1:54795;rport;branch=z9hG4bKc48a2b7947b1c787";
    std::string from = "From: ALICE <sip:ALICE@127.77.61.1:54795>;tag=82cc785241";
    std::string to = "To: BOB <sip:BOB@127.77.61.2:41769>";
    std::string call_id = "Call-ID: a35398ba-fa11-11f1-b1aa-deab55ae2915";
    std::string cseq = "CSeq: 1 MESSAGE";
    std::string contact = "Contact: ALICE <sip:ALICE@127.77.61.1:54795>";
    std::string content_type = "Content-Type: text/plain";
    std::string max_forwards = "Max-Forwards: 70";
    std::string user_agent = "User-Agent: torvex Personal Switchboard(TM)";
    std::string allow =
        "Allow: INVITE, BYE, CANCEL, ACK, OPTIONS, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO";
    // The blanks in front of the number belong to the form a peer writes, so the plain reader has
    // to accept them; blanks with no number behind them are refused further down.
    std::string content_length = "Content-Length:    16";
    std::string body = kBody;

    // The lines go out in the order of this list, whatever they hold. Swapping the contents of two
    // fields therefore moves headers in the text, and a field with a line break inside yields two
    // lines.
    std::string Text() const {
        std::string text;
        for (const std::string* line :
             {&start, &via, &from, &to, &call_id, &cseq, &contact, &content_type, &max_forwards,
              &user_agent, &allow, &content_length}) {
            // An empty field must not leave an empty line behind, since that would end the headers
            // early and turn the rest into body.
            if (!line->empty()) {
                text += *line + "\r\n";
            }
        }
        return text + "\r\n" + body;
    }
};

// Starts from fresh default parts at each call, so no case inherits a change from another. The
// parameter is a plain function pointer, which a lambda converts to only if it captures nothing.
std::string Changed(void (*change)(PeerRequestParts&)) {
    PeerRequestParts parts;
    change(parts);
    return parts.Text();
}

// What the stack makes of a received request: its Via fixed for the source, and the text of our
// answer to it, with a To tag that does not change from run to run.
std::string ReadAsReceived(SipMessage& request, const char* source) {
    // oSIP fills in an rport without value from the port, and adds a received parameter where the
    // Via host differs from the source. This has to come before the writing below, so that both
    // the request's text and the answer made from it show the result.
    osip_message_fix_last_via_header(request.Raw(), source, 54795);
    std::string seen = request.ToString().value_or("(unwritable)");
    if (std::unique_ptr<SipMessage> answer = MakeResponse(request, 200, "OK")) {
        // Overrides the tag so that the answers to the two readings can be compared as text.
        answer->SetToTag("9177d612da");
        seen += answer->ToString().value_or("(unwritable answer)");
    }
    // The values are also read through the accessors, because a message could write the same text
    // and still give its users a different method, user or body.
    return seen + request.Method() + "|" + request.CallId() + "|" + request.FromUser() + "|" +
           request.BodyText();
}

// The plain reading gives the message oSIP reads, which the check finds well formed, and with
// either source the same request and answer texts.
void ExpectReadAsOSipReadsIt(const std::string& text) {
    // A null result would mean the text was left to oSIP, which counts as a failure for these
    // texts. The fatal assertions leave just this helper, so the caller goes on with its next
    // case.
    const std::unique_ptr<SipMessage> plain = ReadPlainRequest(text);
    const std::unique_ptr<SipMessage> parsed = SipMessage::Parse(text.data(), text.size());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(parsed, nullptr);
    // The check runs on oSIP's message. It guards against the plain reader accepting a text that
    // the ordinary path would have turned away.
    EXPECT_EQ(CheckReceivedMessage(text, *parsed->Raw()), SipCheck::kWellFormed);
    for (const char* source : {"127.77.61.1", "127.77.61.9"}) {
        EXPECT_EQ(ReadAsReceived(*plain, source), ReadAsReceived(*parsed, source)) << source;
    }
}

// Covers the freedom a plain request has: which headers may be missing, in which order they come,
// and the largest numbers taken. The padding case adds bytes behind the 16 that Content-Length
// states, and these must not reach the body.
TEST(SipPlainRequestTest, ReadsThePlainestRequestsAsOSipDoes) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"as a peer writes it", PeerRequestParts().Text()},
        {"a probe without body", Changed([](PeerRequestParts& p) {
             // Start line and CSeq change together, because a CSeq naming another method is
             // refused. With the body gone, its type goes too and the length becomes 0.
             p.start = "NOTIFY sip:BOB@127.77.61.2:41769 SIP/2.0";
             p.cseq = "CSeq: 5 NOTIFY";
             p.content_type.clear();
             p.content_length = "Content-Length: 0";
             p.body.clear();
         })},
        {"only what an answer needs, and a body", Changed([](PeerRequestParts& p) {
             // Content-Type stays although an answer does not need it, since a body without a type
             // is left to oSIP.
             p.contact.clear();
             p.max_forwards.clear();
             p.user_agent.clear();
             p.allow.clear();
         })},
        {"headers in another order, no port, no display names", Changed([](PeerRequestParts& p) {
             // Exchanges contents and not fields, so Content-Length comes where the Via was and
             // Allow where From was.
             std::swap(p.via, p.content_length);
             std::swap(p.from, p.allow);
             p.start = "MESSAGE sip:BOB@peer.example SIP/2.0";
             p.to = "To: <sip:BOB@peer.example>;tag=x-1";
             p.contact = "Contact: <sip:ALICE@127.77.61.1>";
         })},
        {"Via without parameters",
         Changed([](PeerRequestParts& p) { p.via = "Via: SIP/2.0/UDP 127.77.61.1:54795"; })},
        {"Via with rport and received values", Changed([](PeerRequestParts& p) {
             // Here rport already has a value, so the fix must leave the 5 alone, and the host is
             // a name that matches neither source.
             p.via = "Via: SIP/2.0/UDP host.example;received=127.77.61.1;rport=5;branch=z9hG4bK1";
         })},
        {"padding behind the body, as a deciphered datagram has",
         Changed([](PeerRequestParts& p) { p.body += "  \x01\xff"; })},
        {"limits", Changed([](PeerRequestParts& p) {
             // 2147483647 is 2^31 - 1, the largest CSeq taken. The next higher values, 2147483648
             // for CSeq, 256 for Max-Forwards and 65536 for the port, are in the list of refused
             // texts. The Allow list shrinks to a single method without a separator.
             p.cseq = "CSeq: 2147483647 MESSAGE";
             p.max_forwards = "Max-Forwards: 255";
             p.start = "MESSAGE sip:BOB@127.77.61.2:65535 SIP/2.0";
             p.allow = "Allow: MESSAGE";
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectReadAsOSipReadsIt(c.text);
    }
}

// Null means that the text is left to oSIP, not that it is bad: an INVITE, a compact name or a
// folded line is valid SIP. Accepting one here would be the dangerous error, since the plain
// reader would then vouch for a form it was not compared on.
TEST(SipPlainRequestTest, LeavesEveryOtherTextToOSip) {
    // Several cases put a foreign line into the user_agent field. A request without User-Agent is
    // accepted above, so its absence cannot be the reason for the refusal. A stated length of 17
    // asks for one byte more than the body's 16.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"an INVITE", Changed([](PeerRequestParts& p) {
             // The CSeq follows the method here, in the ACK case and in the lower-case one, so
             // that the method itself is refused and not a mismatch between the two.
             p.start = "INVITE sip:BOB@127.77.61.2:41769 SIP/2.0";
             p.cseq = "CSeq: 1 INVITE";
         })},
        {"an ACK", Changed([](PeerRequestParts& p) {
             p.start = "ACK sip:BOB@127.77.61.2:41769 SIP/2.0";
             p.cseq = "CSeq: 1 ACK";
         })},
        {"an answer", Changed([](PeerRequestParts& p) { p.start = "SIP/2.0 200 OK"; })},
        {"another version",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE sip:BOB@127.77.61.2 SIP/3.0"; })},
        {"lower-case method", Changed([](PeerRequestParts& p) {
             p.start = "message sip:BOB@127.77.61.2 SIP/2.0";
             p.cseq = "CSeq: 1 message";
         })},
        {"two blanks in the request line",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE  sip:BOB@127.77.61.2 SIP/2.0"; })},
        {"a sips URI",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE sips:BOB@127.77.61.2 SIP/2.0"; })},
        {"URI without user",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE sip:127.77.61.2 SIP/2.0"; })},
        {"URI parameters",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE sip:BOB@127.77.61.2;lr SIP/2.0"; })},
        {"escaped user",
         Changed([](PeerRequestParts& p) { p.start = "MESSAGE sip:B%4fB@127.77.61.2 SIP/2.0"; })},
        {"port past 65535", Changed([](PeerRequestParts& p) {
             // One past the 65535 that the limits case accepts.
             p.start = "MESSAGE sip:BOB@127.77.61.2:65536 SIP/2.0";
         })},
        {"compact Via",
         Changed([](PeerRequestParts& p) { p.via = "v: SIP/2.0/UDP 127.77.61.1;branch=b"; })},
        {"Via in other case",
         Changed([](PeerRequestParts& p) { p.via = "VIA: SIP/2.0/UDP 127.77.61.1;branch=b"; })},
        {"two Vias in a line", Changed([](PeerRequestParts& p) {
             // Two Vias can come joined by a comma or as two lines; this case and the next cover
             // both, and neither may be read as a single Via.
             p.via = "Via: SIP/2.0/UDP 127.77.61.1;branch=b,SIP/2.0/UDP 127.77.61.3;branch=c";
         })},
        {"two Via lines", Changed([](PeerRequestParts& p) {
             p.via += "\r\nVia: SIP/2.0/UDP 127.77.61.3;branch=c";
         })},
        {"Via over TCP",
         Changed([](PeerRequestParts& p) { p.via = "Via: SIP/2.0/TCP 127.77.61.1;branch=b"; })},
        {"Via comment",
         Changed([](PeerRequestParts& p) { p.via = "Via: SIP/2.0/UDP 127.77.61.1;branch=b (c)"; })},
        {"quoted Via parameter",
         Changed([](PeerRequestParts& p) { p.via = "Via: SIP/2.0/UDP 127.77.61.1;branch=\"b\""; })},
        {"empty Via parameter",
         Changed([](PeerRequestParts& p) { p.via = "Via: SIP/2.0/UDP 127.77.61.1;;branch=b"; })},
        {"no Via", Changed([](PeerRequestParts& p) { p.via.clear(); })},
        {"no From", Changed([](PeerRequestParts& p) { p.from.clear(); })},
        {"no Call-ID", Changed([](PeerRequestParts& p) { p.call_id.clear(); })},
        {"no CSeq", Changed([](PeerRequestParts& p) { p.cseq.clear(); })},
        {"no Content-Length", Changed([](PeerRequestParts& p) { p.content_length.clear(); })},
        {"quoted display name", Changed([](PeerRequestParts& p) {
             p.from = "From: \"ALICE\" <sip:ALICE@127.77.61.1:54795>;tag=82cc785241";
         })},
        {"address without brackets", Changed([](PeerRequestParts& p) {
             // Without brackets, what follows the semicolon belongs to the header and not to the
             // URI, a distinction the plain reader leaves to oSIP.
             p.from = "From: sip:ALICE@127.77.61.1:54795;tag=82cc785241";
         })},
        {"two blanks before the bracket", Changed([](PeerRequestParts& p) {
             p.from = "From: ALICE  <sip:ALICE@127.77.61.1:54795>;tag=82cc785241";
         })},
        {"From parameter other than tag", Changed([](PeerRequestParts& p) {
             // The tag alone is accepted, so the second parameter is what sends this text to oSIP.
             p.from = "From: <sip:ALICE@127.77.61.1:54795>;tag=1;x=2";
         })},
        {"Contact with a tag", Changed([](PeerRequestParts& p) {
             p.contact = "Contact: <sip:ALICE@127.77.61.1:54795>;tag=1";
         })},
        {"compact From",
         Changed([](PeerRequestParts& p) { p.from = "f: <sip:ALICE@127.77.61.1>;tag=1"; })},
        {"Call-ID with a host",
         Changed([](PeerRequestParts& p) { p.call_id = "Call-ID: a35398ba@127.77.61.1"; })},
        {"CSeq of another method", Changed([](PeerRequestParts& p) { p.cseq = "CSeq: 1 NOTIFY"; })},
        {"CSeq from 2^31",
         Changed([](PeerRequestParts& p) { p.cseq = "CSeq: 2147483648 MESSAGE"; })},
        {"Max-Forwards past 255",
         Changed([](PeerRequestParts& p) { p.max_forwards = "Max-Forwards: 256"; })},
        {"multipart body",
         Changed([](PeerRequestParts& p) { p.content_type = "Content-Type: Multipart/mixed"; })},
        {"Content-Type parameter", Changed([](PeerRequestParts& p) {
             // The type is the one accepted requests carry; the parameter alone makes the
             // difference.
             p.content_type = "Content-Type: text/plain;charset=UTF-8";
         })},
        {"body shorter than said",
         Changed([](PeerRequestParts& p) { p.content_length = "Content-Length: 17"; })},
        {"blanks only for a length",
         Changed([](PeerRequestParts& p) { p.content_length = "Content-Length:  "; })},
        {"a body without Content-Type",
         Changed([](PeerRequestParts& p) { p.content_type.clear(); })},
        {"NUL in the body", Changed([](PeerRequestParts& p) { p.body[3] = '\0'; })},
        {"Allow without blanks",
         Changed([](PeerRequestParts& p) { p.allow = "Allow: INVITE,BYE"; })},
        {"blank behind a value",
         Changed([](PeerRequestParts& p) { p.user_agent = "User-Agent: torvex "; })},
        {"an escaped NUL",
         Changed([](PeerRequestParts& p) { p.user_agent = "User-Agent: torvex%00"; })},
        {"an escaped NUL in a token",
         Changed([](PeerRequestParts& p) { p.allow = "Allow: MESSAGE, INFO%00"; })},
        {"another header", Changed([](PeerRequestParts& p) { p.user_agent = "Expires: 30"; })},
        {"a header twice", Changed([](PeerRequestParts& p) { p.user_agent = "Max-Forwards: 70"; })},
        {"a folded line",
         Changed([](PeerRequestParts& p) { p.user_agent = "User-Agent: torvex\r\n Switchboard"; })},
        {"no blank after the colon",
         Changed([](PeerRequestParts& p) { p.max_forwards = "Max-Forwards:70"; })},
        {"blank before the colon",
         Changed([](PeerRequestParts& p) { p.max_forwards = "Max-Forwards : 70"; })},
        {"bare line feed", Changed([](PeerRequestParts& p) { p.max_forwards += "\n"; })},
        {"no empty line", PeerRequestParts().Text().substr(0, 200)},
    };
    // The last text ends inside its To line: start line, Via and From take 43 + 73 + 58 = 174
    // bytes with their line ends, and the cut comes at 200. A failed case does not stop the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadPlainRequest(c.text), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace torvex
