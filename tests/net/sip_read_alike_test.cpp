// Whether oSIP's writing of a received message reads as the received text did: what spares the
// received-message check its second reading. Each case is read by oSIP and written as the stack
// writes it; a text taken as alike must read back as its own writing, as the full check would
// find.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "net/peer_user_agent.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_read_alike.h"
#include "tests/support/agent_request.h"

namespace torvex {
namespace {

// A MESSAGE as the peer agent writes it: the text peers send each other.
std::string AgentMessage() {
    return *AgentRequest("<IM><Text>hello</Text></IM>")->ToString();
}

// Changes the first occurrence and no other. If the text to replace is missing, the test fails
// here; otherwise a change in the agent's writing could quietly turn a case into the unchanged
// message.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A false value does not mean a faulty text, just one for which the second reading cannot be
// spared.
struct Case {
    const char* what;
    std::string received;
    bool alike;
};

// Letter case in header names and the order of different headers may differ between the two texts;
// line form, blanks and the way values are grouped may not.
TEST(SipReadAlikeTest, WrittenTextReadsAlikeOnlyWhereItCarriesTheReceivedValues) {
    const std::string message = AgentMessage();
    // Enciphering fills a message up to whole blocks of 8 bytes, which takes at most 7 blanks.
    // Seven are therefore accepted as padding and eight are not.
    const Case cases[] = {
        {"the agent's own message", message, true},
        {"with the sender's padding", message + "       ", true},
        {"with more than padding", message + "        ", false},
        {"names in other cases",
         Replaced(Replaced(message, "From:", "FROM:"), "Max-Forwards:", "max-forwards:"), true},
        {"a compact name", Replaced(message, "From:", "f:"), false},
        {"an Allow list without blanks", Replaced(message, "INVITE, BYE", "INVITE,BYE"), false},
        {"an Allow method that is no token", Replaced(message, "INVITE, BYE", "INVITE, B@YE"),
         false},
        {"lines in another order than oSIP writes them",
         Replaced(Replaced(message, "Content-Type: text/plain\r\n", ""),
                  "Allow:", "Content-Type: text/plain\r\nAllow:"),
         true},
        {"a continued line", Replaced(message, "User-Agent: torvex", "User-Agent:\r\n torvex"),
         false},
        {"bare line feeds",
         Replaced(Replaced(message, "\r\nCall-ID", "\nCall-ID"), "\r\nCSeq", "\nCSeq"), false},
        {"two blanks after a colon", Replaced(message, "To: BOB", "To:  BOB"), false},
        {"two Vias on one line",
         Replaced(message, ";rport;branch=", ";rport, SIP/2.0/UDP 127.77.61.9:5060;branch="),
         false},
        {"a comment in the Via",
         Replaced(message, "SIP/2.0/UDP 127.77.61.1:40000", "SIP/2.0/UDP 127.77.61.1:40000 (c)"),
         false},
        {"no Content-Length", Replaced(message, "Content-Length:", "X-Length:"), false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        const std::unique_ptr<SipMessage> read =
            SipMessage::Parse(item.received.data(), item.received.size());
        // The refused texts must parse as well: the question is how two writings compare, which
        // needs a message that oSIP could read.
        ASSERT_NE(read, nullptr);
        const std::optional<std::string> written = read->ToString();
        ASSERT_TRUE(written);
        EXPECT_EQ(ReadAlike(item.received, *written), item.alike);
        // Backs up the shortcut with the full round trip. A text taken as alike must have a
        // writing that, parsed and written again, comes out unchanged; if it did not, skipping the
        // second reading would hide a difference.
        if (ReadAlike(item.received, *written)) {
            const std::unique_ptr<SipMessage> again =
                SipMessage::Parse(written->data(), written->size());
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->ToString(), written);
        }
    }
}

// An answer starts with a status line and carries the headers the agent adds, so it takes a
// different way through the comparison than the requests above. It is read back from its bytes
// first, as a receiver would do.
TEST(SipReadAlikeTest, AnAnswerOfTheAgentReadsAlike) {
    const std::string message = AgentMessage();
    const std::unique_ptr<SipMessage> request = SipMessage::Parse(message.data(), message.size());
    ASSERT_NE(request, nullptr);
    std::unique_ptr<SipMessage> answer = MakeResponse(*request, 200, "OK");
    answer->SetHeader("User-Agent", PeerUserAgent::kUserAgent);
    answer->AddAllow(PeerUserAgent::kAllowedMethods);
    const std::string sent = *answer->ToString();
    const std::unique_ptr<SipMessage> read = SipMessage::Parse(sent.data(), sent.size());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(ReadAlike(sent, *read->ToString()));
}

}  // namespace
}  // namespace torvex
