// Messages that are not well formed, many after RFC 4475's torture messages: the stack refuses a
// request with 400 (505 for another version) where an answer can be formed, drops an answer, and
// never hands either to the agent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text_helpers.h"
#include "net/sip_stack.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using test::UdpPeer;
using Clock = std::chrono::steady_clock;

// Runs a real SipStack on loopback and talks to it over UDP from a test peer, then looks at both
// ends: what the agent is handed and what comes back to the peer. The tables take a good message,
// replace one piece of its text and send the result. Where nothing should reach the agent, a good
// probe request follows the bad datagram, so the end of a case is marked by the probe's arrival
// and not by a fixed wait. Stack and peer are made anew for each test but shared by the rows of a
// table.
constexpr char kStackAddress[] = "127.77.46.1";
constexpr char kPeerAddress[] = "127.77.46.2";

// A well-formed request from the peer; the tests spoil one part of it.
std::string GoodRequest(int peer_port, const std::string& call_id) {
    // The tables search for exact pieces of this text, such as "Max-Forwards: 70" or
    // "Content-Length: 5", so a change of wording or spacing here must be carried over to their
    // rows. The branch is built from the Call-ID ("probeX" gives "z9hG4bKprobeX"), so a new
    // Call-ID also makes a new transaction. The Content-Length of 5 is the length of "hello".
    const std::string peer = std::string(kPeerAddress) + ":" + std::to_string(peer_port);
    return "NOTIFY sip:ME@127.77.46.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " +
           peer + ";branch=z9hG4bK" + call_id +
           ";rport\r\n"
           "Max-Forwards: 70\r\n"
           "From: PEER <sip:PEER@" +
           peer +
           ">;tag=p1\r\n"
           "To: ME <sip:ME@127.77.46.1>\r\n"
           "Call-ID: " +
           call_id +
           "\r\n"
           "CSeq: 3 NOTIFY\r\n"
           "Contact: <sip:PEER@" +
           peer +
           ">\r\n"
           "Content-Type: text/plain\r\n"
           "Content-Length: 5\r\n\r\n"
           "hello";
}

// Replaces the first occurrence and leaves later ones alone, so a piece that occurs more than once
// needs enough text around it to hit the right place. If the piece is not found, the test is
// marked as failed with that piece in the output, and the text goes on unchanged; a fatal
// assertion is not possible here, as the function returns a value.
std::string Spoilt(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Each test gets its own stack and peer, bound to different loopback addresses. The tests ask
// LocalPort() where to send, so none of them depends on a fixed port number.
class SipMalformedTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // transport.
    void SetUp() override { ASSERT_TRUE(stack_.AddTransport(kStackAddress, 0)); }

    // Processing and receiving take turns, because the test itself has to drive the stack. A null
    // result means that nothing was delivered in time, and callers must check for it. With a
    // timeout of 0 the loop is not entered, so the stack would not be processed at all.
    std::unique_ptr<SipMessage> NextMessage(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            stack_.Process(20);
            if (auto message = stack_.Receive()) {
                return message;
            }
        }
        return nullptr;
    }

    // Sends the datagram and then a well-formed request. Once the stack has delivered that one,
    // it has dealt with the datagram before it; gives what the agent got first, and what the
    // peer got back by then.
    struct Outcome {
        // Stays empty when nothing arrives in time, which then fails the callers' check for the
        // "probe" prefix.
        std::string delivered_call_id;
        std::optional<UdpPeer::Datagram> answer;
    };
    // The order matters: the bad datagram goes first, from the same socket and to the same port as
    // the probe. Had the stack delivered the bad one, it would be the first message here and its
    // Call-ID would give it away.
    Outcome SendThenProbe(const std::string& datagram) {
        EXPECT_TRUE(peer_.SendTo(datagram, stack_.LocalPort(), kStackAddress));
        // A fresh token for each call gives the probe a new Call-ID and branch, so it is not taken
        // for a repetition of an earlier probe.
        const std::string probe = "probe" + MakeSipToken(8);
        EXPECT_TRUE(
            peer_.SendTo(GoodRequest(peer_.Port(), probe), stack_.LocalPort(), kStackAddress));
        Outcome outcome;
        if (auto first = NextMessage(5000)) {
            outcome.delivered_call_id = first->CallId();
        }
        // Taken without waiting: a refusal has to be there by the time the probe is delivered.
        // Taking it here also keeps it from being read as the answer to the next row.
        outcome.answer = peer_.Receive(0);
        return outcome;
    }

    // Long timers: a client transaction of one case must not end inside a later one.
    SipStack stack_;
    UdpPeer peer_{kPeerAddress};
};

TEST_F(SipMalformedTest, RequestsThatAreNotWellFormedAreRefusedAndNeverDelivered) {
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        // The status code the peer must get back.
        int code;  // 0: dropped without an answer
    };
    // Rows with a large number go past the usual integer widths: the CSeq 36893488147419103232 is
    // 2^65, which would wrap to 0 in 64 bits, and the Expires value 10^19 lies between 2^63 and
    // 2^64. Rows that spoil a Contact put a bad one in front and end with the replaced text, so
    // the good Contact stays whole behind it. In the row with version 7.0 and a comment, the
    // closing "x=" turns the peer's address that follows into a parameter value, so the comment is
    // what spoils the Via.
    const Case cases[] = {
        {"negative Content-Length", "Content-Length: 5", "Content-Length: -999", 400},
        // oSIP cannot read these at all, so no answer can be formed.
        {"Content-Length past the body", "Content-Length: 5", "Content-Length: 6", 0},
        {"Request-URI in angle brackets", "NOTIFY sip:ME@127.77.46.1 ",
         "NOTIFY <sip:ME@127.77.46.1> ", 0},
        {"version without digits", " SIP/2.0\r\nVia", " SIP/x\r\nVia", 0},
        {"CSeq past 2^31", "CSeq: 3 ", "CSeq: 36893488147419103232 ", 400},
        {"Max-Forwards past 255", "Max-Forwards: 70", "Max-Forwards: 300", 400},
        {"Expires past 2^32", "Max-Forwards: 70", "Expires: 10000000000000000000", 400},
        {"Date not in GMT", "Max-Forwards: 70", "Date: Fri, 01 Jan 2010 16:00:00 EST", 400},
        {"CSeq of another method", "CSeq: 3 NOTIFY", "CSeq: 3 INVITE", 400},
        {"bad escape in the Request-URI", "NOTIFY sip:ME@", "NOTIFY sip:M%G5@", 400},
        {"escaped headers in the Request-URI", "NOTIFY sip:ME@127.77.46.1 ",
         "NOTIFY sip:ME@127.77.46.1?Route=%3Csip:example.com%3E ", 400},
        {"two blanks in the request line", "NOTIFY sip", "NOTIFY  sip", 400},
        {"escaped NUL in the Request-URI user", "NOTIFY sip:ME@", "NOTIFY sip:M%00E@", 400},
        {"escaped NUL in the From user", "From: PEER <sip:PEER@", "From: PEER <sip:PE%00ER@", 400},
        {"URI headers in a Contact without brackets", "Contact: <sip:PEER@",
         "Contact: sip:PEER@127.77.46.2?Route=%3Csip:x%3E\r\nContact: <sip:PEER@", 400},
        {"quote in a Contact of an unknown scheme", "Contact: <sip:PEER@",
         "Contact: <nobodyknows:a\"b>\r\nContact: <sip:PEER@", 400},
        {"Content-Type without subtype", "Content-Type: text/plain", "Content-Type: text/", 0},
        {"version 7.0", " SIP/2.0\r\nVia", " SIP/7.0\r\nVia", 505},
        // oSIP writes these as texts it reads otherwise.
        {"Contact written with a trailing ;", "Contact: <sip:PEER@",
         "Contact: sip:PEER@127.77.46.2; ;\r\nContact: <sip:PEER@", 400},
        // A refusal copies the Via, so it would not read back either: nothing is answered.
        {"comment in the Via", ";branch=", " (x);branch=", 0},
        {"version 7.0 with a comment in the Via", " SIP/2.0\r\nVia: SIP/2.0/UDP ",
         " SIP/7.0\r\nVia: SIP/2.0/UDP 127.77.46.2 (x);x=", 0},
        // Answers copy From and To: when they cannot be written back, nothing can be answered.
        {"stray > behind an unbracketed To", "To: ME <sip:ME@127.77.46.1>",
         "To: sip:ME@127.77.46.1>", 0},
        {"blank inside a To of an unknown scheme", "To: ME <sip:ME@127.77.46.1>",
         "To: <nobodyknows:totally opaque>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "bad" prefix tells this request from the probe, both in what the agent gets and in
        // the answer.
        const std::string bad =
            Spoilt(GoodRequest(peer_.Port(), "bad" + MakeSipToken(8)), c.from, c.to);
        const Outcome outcome = SendThenProbe(bad);
        EXPECT_TRUE(StartsWith(outcome.delivered_call_id, "probe")) << outcome.delivered_call_id;
        if (c.code == 0) {
            // The bytes are streamed just when the check fails, and then the optional holds a
            // value, so reading it there is valid.
            EXPECT_FALSE(outcome.answer) << outcome.answer->bytes;
            continue;
        }
        // Records the failure and goes on instead of asserting, so the remaining rows still run.
        if (!outcome.answer) {
            ADD_FAILURE() << "no answer";
            continue;
        }
        auto answer = SipMessage::Parse(outcome.answer->bytes.data(), outcome.answer->bytes.size());
        if (answer == nullptr) {
            ADD_FAILURE() << "unreadable answer " << outcome.answer->bytes;
            continue;
        }
        EXPECT_EQ(answer->StatusCode(), c.code) << outcome.answer->bytes;
        // Shows that the refusal belongs to the bad request and not to the probe that followed it.
        EXPECT_TRUE(StartsWith(answer->CallId(), "bad")) << outcome.answer->bytes;
    }
}

TEST_F(SipMalformedTest, MultipartBodiesWithARepeatedContentTypeAreDroppedBeforeTheyAreRead) {
    // A part that repeats its Content-Type: oSIP lost memory for each repetition.
    const auto part = [](const std::string& type_line, const std::string& line_end) {
        // Two hundred copies of the line, each with the line ending under test.
        std::string repeated;
        for (int i = 0; i < 200; ++i) {
            repeated += type_line + line_end;
        }
        // The first part is well formed and has one Content-Type; the repetitions stand in the
        // second, so a look at the first part alone would find nothing. The chosen line ending
        // applies to the second part's delimiter, header lines and blank line, while the rest
        // keeps CRLF.
        return "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b" + line_end + repeated +
               line_end + "x\r\n--b--\r\n";
    };
    // The first four rows vary how the message's own header names the multipart type, the others
    // vary the lines inside the part. The last row expects a drop even though its repeated name is
    // a longer one, so matching the beginning of the name is enough.
    const struct {
        const char* name;
        std::string content_type;
        std::string body;
    } cases[] = {
        {"Content-Type", "Content-Type: multipart/mixed;boundary=b",
         part("Content-Type: text/plain", "\r\n")},
        {"compact name in another case", "c: MultiPart/mixed;boundary=b",
         part("Content-Type: text/plain", "\r\n")},
        {"value on a folded line", "Content-Type:\r\n multipart/mixed;boundary=b",
         part("Content-Type: text/plain", "\r\n")},
        {"blanks around the name", "content-type\t : multipart/mixed ; boundary=b",
         part("Content-Type: text/plain", "\r\n")},
        {"the part's name in other cases", "Content-Type: multipart/mixed;boundary=b",
         part("content-TYPE : text/plain", "\r\n")},
        {"the part's lines ended by LF alone", "Content-Type: multipart/mixed;boundary=b",
         part("Content-Type: text/plain", "\n")},
        {"a part's name that only begins with Content-Type",
         "Content-Type: multipart/mixed;boundary=b", part("content-typeX-Other: binary", "\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The replaced piece runs from the Content-Type to the end of the body, so that type,
        // length and body change together. The Content-Length fits the new body, which leaves the
        // repeated lines as the reason for the drop.
        const std::string bad =
            Spoilt(GoodRequest(peer_.Port(), "bad" + MakeSipToken(8)),
                   "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
                   c.content_type + "\r\nContent-Length: " + std::to_string(c.body.size()) +
                       "\r\n\r\n" + c.body);
        const Outcome outcome = SendThenProbe(bad);
        EXPECT_TRUE(StartsWith(outcome.delivered_call_id, "probe")) << outcome.delivered_call_id;
        // These are dropped in silence, not refused with 400.
        EXPECT_FALSE(outcome.answer) << outcome.answer->bytes;
    }
}

// RFC 4475 3.1.1.11, "mpart01": a MESSAGE with a multipart body, a text part and a binary one
// that holds NUL, CR and LF bytes, each part with one Content-Type.
TEST_F(SipMalformedTest, AMultipartMessageWithOneContentTypeToAPartReachesTheAgent) {
    const std::vector<uint8_t> signature = test::FromHex(
        "3082015206092a864886f70d010702a08201433082013f020101310930070605"
        "2b0e03021a300b06092a864886f70d010701318201203082011c020101307c30"
        "70310b3009060355040613025553311330110603550408130a43616c69666f72"
        "6e69613111300f0603550407130853616e204a6f7365310e300c060355040a13"
        "05736970697431293027060355040b1320536970697420546573742043657274"
        "6966696361746520417574686f7269747902080195007102330113300706052b"
        "0e03021a300d06092a864886f70d01010105000481808ef466f948f0522dd2e5"
        "978e9d95aae9f2fe15a06659716292e8da2aa8d8350a68ceffae3cbd2bff1675"
        "ddd5648e593dd64728f26220f7e941749e330d9a15edabdb93d10c42102e7b72"
        "89d29cc0c9ae2efbc7c0cff9172f3b027e4fc027e1546de4b6aa3abb3e66cccb"
        "5dd6c64b8383149cb8e6ff182d944fe57b65bc99d005");
    // Catches a slip in the hex text before it can look like a fault of the stack.
    ASSERT_EQ(signature.size(), 342u);
    // The binary part is copied by iterators and not as a C string, so its NUL bytes do not cut it
    // short.
    const std::string body =
        "--7a9cbec02ceef655\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n"
        "Hello\r\n"
        "--7a9cbec02ceef655\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n" +
        std::string(signature.begin(), signature.end()) + "\r\n--7a9cbec02ceef655--\r\n";
    // 211 bytes of text and 342 of signature make the 553 that the Content-Length below states; a
    // change to the body must change both numbers.
    ASSERT_EQ(body.size(), 553u);
    const std::string message =
        "MESSAGE sip:kumiko@example.org SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-d87543-4dade06d0bdb11ee-1--d87543-;"
        "rport\r\n"
        "Max-Forwards: 70\r\n"
        "Route: <sip:127.0.0.1:5080>\r\n"
        "Identity: r5mwreLuyDRYBi/0TiPwEsY3rEVsk/G2WxhgTV1PF7hHuLIK0YWVKZhKv9Mj8UeXqkMVbnVq37CD+"
        "813gvYjcBUaZngQmXc9WNZSDNGCzA+fWl9MEUHWIZo1CeJebdY/XlgKeTa0Olvq0rt70Q5jiSfbqMJmQFteeivU"
        "hkMWYUA=\r\n"
        "Contact: <sip:fluffy@127.0.0.1:5070>\r\n"
        "To: <sip:kumiko@example.org>\r\n"
        "From: <sip:fluffy@example.com>;tag=2fb0dcc9\r\n"
        "Call-ID: 3d9485ad0c49859b@Zmx1ZmZ5LW1hYy0xNi5sb2NhbA..\r\n"
        "CSeq: 1 MESSAGE\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "Content-Type: multipart/mixed;boundary=7a9cbec02ceef655\r\n"
        "Date: Sat, 15 Oct 2005 04:44:56 GMT\r\n"
        "User-Agent: SIPimp.org/0.2.5 (curses)\r\n"
        "Content-Length: 553\r\n"
        "\r\n" +
        body;
    // No probe is needed, since this message itself is expected to arrive.
    ASSERT_TRUE(peer_.SendTo(message, stack_.LocalPort(), kStackAddress));
    const std::unique_ptr<SipMessage> delivered = NextMessage(5000);
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(delivered->CallId(), "3d9485ad0c49859b@Zmx1ZmZ5LW1hYy0xNi5sb2NhbA..");
    EXPECT_EQ(delivered->Method(), "MESSAGE");
}

TEST_F(SipMalformedTest, WellFormedOddRequestsReachTheAgent) {
    // These rows mark the other side of the limits tested above. A Contact with URI headers passes
    // once it stands in brackets, "%4DE" is an escaped "ME", and a Content-Length of 3 leaves the
    // "lo" of "hello" over without a refusal. The Accept row names a multipart type in a header
    // that does not describe the body.
    const struct {
        const char* name;
        std::string from;
        std::string to;
    } cases[] = {
        {"unknown scheme in To", "To: ME <sip:ME@127.77.46.1>",
         "To: <nobodyknowsthisscheme:totallyopaque-content>"},
        {"escaped letters in the Request-URI user", "NOTIFY sip:ME@", "NOTIFY sip:%4DE@"},
        {"lower-case version", " SIP/2.0\r\nVia", " sip/2.0\r\nVia"},
        {"compact Content-Length", "Content-Length: 5", "l: 5"},
        {"URI headers in a bracketed Contact", "Contact: <sip:PEER@",
         "Contact: <sip:PEER@127.77.46.2?Subject=x>\r\nContact: <sip:PEER@"},
        {"body longer than Content-Length", "Content-Length: 5", "Content-Length: 3"},
        {"multipart named outside Content-Type", "Max-Forwards: 70",
         "Max-Forwards: 70\r\nAccept: application/sdp, multipart/mixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string call_id = "odd" + MakeSipToken(8);
        ASSERT_TRUE(peer_.SendTo(Spoilt(GoodRequest(peer_.Port(), call_id), c.from, c.to),
                                 stack_.LocalPort(), kStackAddress));
        auto delivered = NextMessage(5000);
        // Ends the whole test at the first row that is not delivered, because the next line needs
        // the message.
        ASSERT_NE(delivered, nullptr);
        EXPECT_EQ(delivered->CallId(), call_id);
        // No refusal may have been sent by the time the request is delivered.
        EXPECT_FALSE(peer_.Receive(0));
    }
}

TEST_F(SipMalformedTest, AnswersThatAreNotWellFormedAreDropped) {
    // 4294967496 is 2^32 + 200, which would look like 200 if cut to 32 bits. 700 and 099 have
    // three digits but lie outside 100 to 699, while the others have the wrong length or a letter.
    // The first "200" in the answer is the one in its status line, so that is where the
    // replacement lands.
    const std::pair<const char*, const char*> spoils[] = {
        // Status codes outside the range.
        {"200", "4294967496"},
        {"200", "700"},
        {"200", "099"},
        {"200", "20"},
        {"200", "2000"},
        {"200", "200x"},
        // oSIP writes this To as a text it reads otherwise.
        {"To: PEER ", "To: ALIC: BOB "},
    };
    for (const auto& [from, to] : spoils) {
        SCOPED_TRACE(to);
        // A real request goes out first, so that the answer belongs to a running transaction and
        // is not dropped merely for matching none.
        auto notify = MakeRequest("NOTIFY", std::string("PEER <sip:PEER@") + kPeerAddress + ">",
                                  "ME <sip:ME@127.77.46.1>", "", stack_.Via());
        stack_.Send(std::move(notify), SipTarget{kPeerAddress, peer_.Port()});
        std::optional<UdpPeer::Datagram> sent;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The stack has to be driven while the peer is polled, until the NOTIFY comes out or five
        // seconds have passed.
        while (!sent && Clock::now() < deadline) {
            stack_.Process(10);
            sent = peer_.Receive(0);
        }
        ASSERT_TRUE(sent);
        auto request = SipMessage::Parse(sent->bytes.data(), sent->bytes.size());
        ASSERT_NE(request, nullptr);
        // Built from the request as the peer received it, so Via, Call-ID and CSeq fit the
        // transaction and the spoilt piece is the one difference from a good answer.
        const std::string answer = Spoilt(*MakeResponse(*request, 200, "OK")->ToString(), from, to);

        const Outcome outcome = SendThenProbe(answer);
        // An answer that got through would come before the probe, with the Call-ID of the NOTIFY.
        EXPECT_TRUE(StartsWith(outcome.delivered_call_id, "probe")) << outcome.delivered_call_id;
    }
}

}  // namespace
}  // namespace torvex
