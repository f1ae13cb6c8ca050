// An answer's client transaction key read from its text alone, against oSIP's reading of it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "net/sip_answer_key.h"
#include "net/sip_message.h"

namespace torvex {
namespace {

constexpr char kAnswerBranch[] = "z9hG4bKc48a2b7947b1c787";
constexpr char kAnswerCallId[] = "a35398ba-fa11-11f1-b1aa-deab55ae2915";

// An answer as a peer agent writes it, with its parts open to change.
std::string PeerAnswer(const std::string& status = "200 OK",
                       const std::string& via =
                           "Via: SIP/2.0/UDP 127.77.61.1:54795;rport=54795;"
                           "branch=z9hG4bKc48a2b7947b1c787",
                       const std::string& call_id = "Call-ID: a35398ba-fa11-11f1-b1aa-deab55ae2915",
                       const std::string& cseq = "CSeq: 1 MESSAGE") {
    return "SIP/2.0 " + status + "\r\n" + via +
           "\r\n"
           "From: ALICE <sip:ALICE@127.77.61.1:54795>;tag=82cc785241\r\n"
           "To: BOB <sip:BOB@127.77.61.2:41769>;tag=9177d612da\r\n" +
           call_id + "\r\n" + cseq +
           "\r\n"
           "User-Agent: torvex Personal Switchboard(TM)\r\n"
           "Allow: INVITE, BYE, CANCEL, ACK, OPTIONS, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO\r\n"
           "Content-Length: 0\r\n\r\n      ";
}

struct AnswerCase {
    const char* what;
    std::string text;
    std::optional<std::string> key;  // nullopt: left to oSIP
    int status = 200;
};

std::string AnswerKeyText(const std::string& branch, const std::string& cseq = "1|MESSAGE|") {
    return branch + "|" + kAnswerCallId + "|" + cseq;
}

TEST(SipAnswerKeyTest, ReadsThePlainestAnswersAsOSipDoesAndLeavesTheRest) {
    const std::string via = "Via: SIP/2.0/UDP 127.77.61.1:54795;branch=";
    const AnswerCase cases[] = {
        {"as a peer writes it", PeerAnswer(), AnswerKeyText(kAnswerBranch)},
        {"provisional", PeerAnswer("100 Trying"), AnswerKeyText(kAnswerBranch), 100},
        {"an error, reason of several words", PeerAnswer("486 Busy Here"),
         AnswerKeyText(kAnswerBranch), 486},
        {"no branch", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1:54795;rport"),
         AnswerKeyText("")},
        {"no parameters", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1:54795"),
         AnswerKeyText("")},
        {"the first of two Via lines",
         PeerAnswer("200 OK", via + "first\r\nVia: SIP/2.0/UDP 127.77.61.3:5060;branch=second"),
         AnswerKeyText("first")},
        {"another CSeq",
         PeerAnswer("200 OK", via + "b", "Call-ID: " + std::string(kAnswerCallId),
                    "CSeq: 0 NOTIFY"),
         AnswerKeyText("b", "0|NOTIFY|")},
        // Left to oSIP.
        {"a request", "MESSAGE sip:BOB@127.77.61.2 SIP/2.0\r\n" + PeerAnswer().substr(15), {}},
        {"code past 699", PeerAnswer("700 Odd"), {}},
        {"code of four digits", PeerAnswer("2000 OK"), {}},
        {"no reason", PeerAnswer("200"), {}},
        {"compact Via", PeerAnswer("200 OK", "v: SIP/2.0/UDP 127.77.61.1:54795;branch=b"), {}},
        {"Via in other case",
         PeerAnswer("200 OK", "VIA: SIP/2.0/UDP 127.77.61.1:54795;branch=b"),
         {}},
        {"blank before the colon",
         PeerAnswer("200 OK", "Via : SIP/2.0/UDP 127.77.61.1;branch=b"),
         {}},
        {"no blank after the colon",
         PeerAnswer("200 OK", "Via:SIP/2.0/UDP 127.77.61.1;branch=b"),
         {}},
        {"two Vias in a line",
         PeerAnswer("200 OK", via + "b,SIP/2.0/UDP 127.77.61.3;branch=c"),
         {}},
        {"Via over TCP", PeerAnswer("200 OK", "Via: SIP/2.0/TCP 127.77.61.1;branch=b"), {}},
        {"a comment in the Via", PeerAnswer("200 OK", via + "b(x)"), {}},
        {"blank in the parameters", PeerAnswer("200 OK", via + "b; rport"), {}},
        {"two branches", PeerAnswer("200 OK", via + "b;branch=c"), {}},
        {"branch in other case", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1;BRANCH=b"), {}},
        {"a longer name", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1;branchx=b"), {}},
        {"a shorter name", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1;bran=b"), {}},
        {"branch without value", PeerAnswer("200 OK", "Via: SIP/2.0/UDP 127.77.61.1;branch"), {}},
        {"empty branch", PeerAnswer("200 OK", via), {}},
        {"empty parameter", PeerAnswer("200 OK", via + "b;;rport"), {}},
        {"Call-ID with a host", PeerAnswer("200 OK", via + "b", "Call-ID: abc@host"), {}},
        {"compact Call-ID", PeerAnswer("200 OK", via + "b", "i: abc"), {}},
        {"two Call-IDs", PeerAnswer("200 OK", via + "b", "Call-ID: a\r\nCall-ID: b"), {}},
        {"no Call-ID", PeerAnswer("200 OK", via + "b", "X-Call: a"), {}},
        {"CSeq of INVITE", PeerAnswer("200 OK", via + "b", "Call-ID: a", "CSeq: 1 INVITE"), {}},
        {"CSeq of two blanks", PeerAnswer("200 OK", via + "b", "Call-ID: a", "CSeq: 1  BYE"), {}},
        {"CSeq not a number", PeerAnswer("200 OK", via + "b", "Call-ID: a", "CSeq: x BYE"), {}},
        {"CSeq in other case", PeerAnswer("200 OK", via + "b", "Call-ID: a", "CSEQ: 1 BYE"), {}},
        {"two CSeqs",
         PeerAnswer("200 OK", via + "b", "Call-ID: a", "CSeq: 1 BYE\r\nCSeq: 2 BYE"),
         {}},
        {"no CSeq", PeerAnswer("200 OK", via + "b", "Call-ID: a", "X-Seq: 1 BYE"), {}},
        {"a bare line feed", PeerAnswer("200 OK", via + "b\nX: y"), {}},
        {"a continued line", PeerAnswer("200 OK", via + "b\r\n ;rport"), {}},
        {"a NUL in the head", PeerAnswer("200 OK", via + std::string("b\0c", 3)), {}},
        {"no end of the head", PeerAnswer().substr(0, PeerAnswer().find("\r\n\r\n") + 2), {}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AnswerKey> read = ReadAnswerKey(c.text);
        ASSERT_EQ(read.has_value(), c.key.has_value());
        if (!read) {
            continue;
        }
        EXPECT_EQ(read->key, *c.key);
        EXPECT_EQ(read->status, c.status);
        const std::unique_ptr<SipMessage> parsed = SipMessage::Parse(c.text.data(), c.text.size());
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(ClientTransactionKey(*parsed), read->key);
        EXPECT_EQ(parsed->StatusCode(), read->status);
    }
}

}  // namespace
}  // namespace torvex
