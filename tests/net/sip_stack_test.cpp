/*
 * Drives a SipStack over loopback UDP against a plain test peer and checks what leaves on the wire
 * and what comes up to the agent. The fixture owns both ends, and its helpers turn the stack in
 * short slices with Process while polling either stack_.Receive() or the peer's socket, since
 * nothing moves in the stack's own turn unless the test runs it. Outgoing cases send a request,
 * parse the datagram the peer got and build the answer from that copy, so that its headers match
 * the waiting transaction. Incoming cases write the request text by hand. Negative checks wait a
 * bounded time and expect nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "net/sip_stack.h"
#include "tests/support/sip_dns_stub.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using test::UdpPeer;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// The first value is T1, so a transaction without an answer gives up after 64 x 50 ms = 3200 ms,
// inside the 6000 ms the timeout test waits. Raising it means raising the waits below as well.
constexpr SipTimers kFastTimers{50, 100};

// A request as a peer at the given port would send it.
std::string PeerRequest(const std::string& method, int peer_port, const std::string& branch,
                        const std::string& body = "") {
    // The Call-ID is derived from the branch, so a new branch makes a wholly new request, while
    // sending the same returned string twice is a true retransmission. Content-Length comes from
    // body.size() and therefore counts embedded NUL bytes too.
    return method + " sip:ME@127.0.0.1 SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_port) + ";branch=" + branch +
           ";rport\r\n"
           "From: PEER <sip:PEER@127.0.0.1:" +
           std::to_string(peer_port) +
           ">;tag=p1\r\n"
           "To: ME <sip:ME@127.0.0.1>\r\n"
           "Call-ID: peer-call-" +
           branch + "\r\nCSeq: 3 " + method +
           "\r\n"
           "Content-Type: text/plain\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Googletest builds a new fixture for each test, so no transaction, queued message or port carries
// over from one test to the next.
class SipStackTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which is why tests ask stack_.LocalPort() for it. A
    // failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(stack_.AddTransport("127.0.0.1", 0)); }

    // Runs the stack until a message for the agent arrives or the time is up.
    std::unique_ptr<SipMessage> NextMessage(int timeout_ms) {
        // A steady clock keeps the deadline right when the wall clock is changed.
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            // Process runs in slices of 20 ms so that the deadline is looked at often; the wait
            // can overrun by about one slice.
            stack_.Process(20);
            if (auto message = stack_.Receive()) {
                return message;
            }
        }
        return nullptr;
    }

    // Runs the stack while the peer waits for a datagram from it.
    std::optional<UdpPeer::Datagram> PeerReceives(int timeout_ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < deadline) {
            stack_.Process(10);
            // The peer is polled with no wait because this same thread has to keep turning the
            // stack. Messages for the agent are not taken here, so a test can still fetch them
            // afterwards.
            if (auto datagram = peer_.Receive(0)) {
                return datagram;
            }
        }
        return std::nullopt;
    }

    // The Request-URI names a host in a range reserved for documentation, so a request can reach
    // the peer only through the target handed to Send.
    std::unique_ptr<SipMessage> Notify(const std::string& body = "") {
        auto request = MakeRequest("NOTIFY", "PEER <sip:PEER@192.0.2.1:5062>",
                                   "ME <sip:ME@127.0.0.1>", "", stack_.Via());
        // With an empty body SetBody is not called at all, so no content type is set either.
        if (!body.empty()) {
            request->SetBody(body, "text/plain");
        }
        return request;
    }

    SipTarget PeerTarget() const { return {"127.0.0.1", peer_.Port()}; }

    SipStack stack_{kFastTimers};
    UdpPeer peer_;
};

// The peer never answers here, so the 408 must be made by the stack itself and handed up like a
// received response.
TEST_F(SipStackTest, UnansweredNotifyEndsWith408AfterSixtyFourT1) {
    auto request = Notify("<NotifySignIn/>");
    // Read before the move, because Send takes the request over.
    std::string call_id = request->CallId();
    auto started = Clock::now();
    stack_.Send(std::move(request), PeerTarget());

    auto answer = NextMessage(6000);
    auto waited = Clock::now() - started;
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 408);
    EXPECT_EQ(answer->CallId(), call_id);
    EXPECT_EQ(answer->CSeqMethod(), "NOTIFY");
    // Only the lower bound is checked: the 408 may not come before 3200 ms. The upper bound is the
    // 6000 ms given to NextMessage.
    EXPECT_GE(waited, std::chrono::milliseconds(64 * kFastTimers.t1_ms));

    // The request went out, to the forced target whatever its Request-URI, and was retransmitted.
    int copies = 0;
    // Nobody read the peer's socket during the wait, so the original and its retransmissions are
    // still queued there and can be counted now.
    while (auto datagram = peer_.Receive(0)) {
        EXPECT_THAT(datagram->bytes, StartsWith("NOTIFY sip:PEER@192.0.2.1:5062 SIP/2.0"));
        ++copies;
    }
    EXPECT_GE(copies, 2);
}

TEST_F(SipStackTest, AnswerEndsTheClientTransactionAndItsRetransmissionIsAbsorbed) {
    stack_.Send(Notify(), PeerTarget());
    auto sent = PeerReceives(1000);
    ASSERT_TRUE(sent);
    // Parsing what was really sent gives MakeResponse the branch, Call-ID and CSeq by which the
    // stack finds the transaction again.
    auto request = SipMessage::Parse(sent->bytes.data(), sent->bytes.size());
    ASSERT_NE(request, nullptr);
    std::string ok = *MakeResponse(*request, 200, "OK")->ToString();

    ASSERT_TRUE(peer_.SendTo(ok, stack_.LocalPort()));
    auto answer = NextMessage(1000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 200);
    EXPECT_EQ(answer->CallId(), request->CallId());
    // The source port is that of the datagram's sender, set on receipt and not read from the
    // request's target.
    EXPECT_EQ(answer->SourcePort(), peer_.Port());

    ASSERT_TRUE(peer_.SendTo(ok, stack_.LocalPort()));
    EXPECT_EQ(NextMessage(300), nullptr);  // neither a second 200 nor a 408 later
}

// With kOnlyEnd the answer still has to stop the retransmissions, but must not be queued for
// Receive.
TEST_F(SipStackTest, AnswerToARequestSentAndForgottenEndsItsTransactionUnseen) {
    stack_.Send(Notify("<forgotten/>"), PeerTarget(), SipAnswers::kOnlyEnd);
    auto sent = PeerReceives(1000);
    ASSERT_TRUE(sent);
    auto request = SipMessage::Parse(sent->bytes.data(), sent->bytes.size());
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(peer_.SendTo(*MakeResponse(*request, 200, "OK")->ToString(), stack_.LocalPort()));

    // Nothing for the agent, and no retransmission in 3 x T1.
    EXPECT_EQ(NextMessage(3 * kFastTimers.t1_ms), nullptr);
    EXPECT_FALSE(peer_.Receive(0));
}

TEST_F(SipStackTest, RetransmittedRequestIsAbsorbedAndAnsweredAgainFromTheTransaction) {
    // Kept in a variable because the three sends must be byte for byte the same, branch included,
    // to count as one request.
    std::string notify = PeerRequest("NOTIFY", peer_.Port(), "z9hG4bKn1", "<NotifyHF/>");
    ASSERT_TRUE(peer_.SendTo(notify, stack_.LocalPort()));
    auto request = NextMessage(1000);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Method(), "NOTIFY");
    EXPECT_EQ(request->BodyText(), "<NotifyHF/>");
    EXPECT_EQ(request->SourceAddress(), "127.0.0.1");
    EXPECT_EQ(request->SourcePort(), peer_.Port());

    // A retransmission before the agent answered is absorbed silently.
    ASSERT_TRUE(peer_.SendTo(notify, stack_.LocalPort()));
    EXPECT_EQ(NextMessage(200), nullptr);
    EXPECT_FALSE(peer_.Receive(0));

    // The response goes to the address the datagram came from, and the stack keeps it with the
    // transaction for later repeats.
    stack_.Send(MakeResponse(*request, 200, "OK"),
                {request->SourceAddress(), request->SourcePort()});
    auto first = PeerReceives(1000);
    ASSERT_TRUE(first);
    EXPECT_THAT(first->bytes, StartsWith("SIP/2.0 200 OK"));

    ASSERT_TRUE(peer_.SendTo(notify, stack_.LocalPort()));
    auto again = PeerReceives(1000);
    ASSERT_TRUE(again);
    // Equal bytes, with nothing queued for the agent, show that the repeat came from the stored
    // response and not from a second answer.
    EXPECT_EQ(again->bytes, first->bytes);
    EXPECT_EQ(stack_.Receive(), nullptr);
}

TEST_F(SipStackTest, ReceivedBodyTextEndsAtItsFirstNul) {
    // The explicit length 7 keeps the NUL and what follows it; without it the string would end at
    // "abc". The request thus announces Content-Length 7, yet BodyText() gives three characters.
    ASSERT_TRUE(
        peer_.SendTo(PeerRequest("MESSAGE", peer_.Port(), "z9hG4bKm1", std::string("abc\0def", 7)),
                     stack_.LocalPort()));
    auto request = NextMessage(1000);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->BodyText(), "abc");
}

TEST_F(SipStackTest, MessagesWithoutTheirMandatoryHeadersAreDropped) {
    std::string without_call_id = PeerRequest("MESSAGE", peer_.Port(), "z9hG4bKx1");
    // Cuts from "Call-ID" up to "CSeq", the header right after it, so exactly one whole header
    // line goes and the rest stays well formed.
    without_call_id.erase(without_call_id.find("Call-ID"),
                          without_call_id.find("CSeq") - without_call_id.find("Call-ID"));
    ASSERT_TRUE(peer_.SendTo(without_call_id, stack_.LocalPort()));
    ASSERT_TRUE(peer_.SendTo("garbage\r\n\r\n", stack_.LocalPort()));
    EXPECT_EQ(NextMessage(200), nullptr);
    // Dropping is silent: the peer gets no error response either.
    EXPECT_FALSE(peer_.Receive(0));
}

TEST_F(SipStackTest, InviteTransactionAcknowledgesErrorsAndHandsOn2xxForTheAgentsAck) {
    auto invite = MakeRequest("INVITE", "<sip:200@provider.example>", "<sip:me@provider.example>",
                              "<sip:me@127.0.0.1>", stack_.Via());
    std::string call_id = invite->CallId();
    stack_.Send(std::move(invite), PeerTarget());
    auto sent = PeerReceives(1000);
    ASSERT_TRUE(sent);
    auto received_invite = SipMessage::Parse(sent->bytes.data(), sent->bytes.size());
    ASSERT_NE(received_invite, nullptr);

    // A 486 comes up to the agent; the transaction itself acknowledges it.
    ASSERT_TRUE(peer_.SendTo(*MakeResponse(*received_invite, 486, "Busy Here")->ToString(),
                             stack_.LocalPort()));
    auto busy = NextMessage(1000);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->StatusCode(), 486);
    // The test sends no ACK of its own here, so this one can only come from the transaction.
    auto ack = PeerReceives(1000);
    ASSERT_TRUE(ack);
    EXPECT_THAT(ack->bytes, StartsWith("ACK sip:200@provider.example SIP/2.0"));
    // The ACK for an error response belongs to the INVITE's transaction and so repeats its branch.
    EXPECT_THAT(ack->bytes, HasSubstr(received_invite->TopViaBranch()));

    // A second call is answered 200: the agent gets the answer (and its retransmission) and sends
    // the ACK itself, as a request that starts no transaction.
    auto second = MakeRequest("INVITE", "<sip:201@provider.example>", "<sip:me@provider.example>",
                              "<sip:me@127.0.0.1>", stack_.Via());
    // Send consumes the INVITE, but the ACK for a 2xx is built from it later, so a copy is kept.
    auto kept = second->Clone();
    stack_.Send(std::move(second), PeerTarget());
    sent = PeerReceives(1000);
    ASSERT_TRUE(sent);
    received_invite = SipMessage::Parse(sent->bytes.data(), sent->bytes.size());
    std::string ok = *MakeResponse(*received_invite, 200, "OK")->ToString();
    ASSERT_TRUE(peer_.SendTo(ok, stack_.LocalPort()));
    auto answered = NextMessage(1000);
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->StatusCode(), 200);
    // Unlike a repeated 200 to a NOTIFY, this one must reach the agent, which has to acknowledge
    // it again if its first ACK was lost.
    ASSERT_TRUE(peer_.SendTo(ok, stack_.LocalPort()));
    auto retransmitted = NextMessage(1000);
    ASSERT_NE(retransmitted, nullptr);
    EXPECT_EQ(retransmitted->StatusCode(), 200);

    stack_.Send(MakeAckFor2xx(*kept, *answered, stack_.Via()), PeerTarget());
    auto own_ack = PeerReceives(1000);
    ASSERT_TRUE(own_ack);
    EXPECT_THAT(own_ack->bytes, StartsWith("ACK sip:201@provider.example SIP/2.0"));
    EXPECT_FALSE(PeerReceives(200));  // sent once, never retransmitted
    EXPECT_NE(call_id, kept->CallId());
}

TEST_F(SipStackTest, IncomingAckReachesTheAgent) {
    // An ACK gets no response, so handing it up is all that can be checked.
    ASSERT_TRUE(peer_.SendTo(PeerRequest("ACK", peer_.Port(), "z9hG4bKa1"), stack_.LocalPort()));
    auto ack = NextMessage(1000);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->Method(), "ACK");
}

TEST_F(SipStackTest, MessageTooLongForTheSendBufferFailsLikeATransportFailure) {
    auto request = Notify(std::string(9000, 'x'));
    std::string call_id = request->CallId();
    stack_.Send(std::move(request), PeerTarget());
    // The wait of 1000 ms is well under the 3200 ms timeout, so the failure is reported by itself
    // and not as an expired transaction.
    auto answer = NextMessage(1000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 503);
    EXPECT_EQ(answer->CallId(), call_id);
    EXPECT_FALSE(peer_.Receive(0));
}

TEST_F(SipStackTest, HostNamesResolveThroughTheNameServers) {
    test::DnsStub dns(std::map<std::string, std::string>{{"registrar.torvex.test", "127.0.0.1"}});
    ASSERT_TRUE(stack_.SetDnsServers(dns.Server()));

    stack_.Send(Notify(), {"registrar.torvex.test", peer_.Port()});
    auto sent = PeerReceives(3000);
    ASSERT_TRUE(sent);
    EXPECT_THAT(sent->bytes, StartsWith("NOTIFY "));

    auto lost = Notify();
    std::string call_id = lost->CallId();
    // The stub has no entry for this name. The failed lookup comes back as a 503 carrying the
    // request's Call-ID, so the agent handles it like any other final answer.
    stack_.Send(std::move(lost), {"nowhere.torvex.test", peer_.Port()});
    auto answer = NextMessage(3000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 503);
    EXPECT_EQ(answer->CallId(), call_id);
}

TEST_F(SipStackTest, RequestLeavesFromTheSendingThreadUnlessAnEarlierSendStillWaits) {
    test::DnsStub dns(std::map<std::string, std::string>{{"registrar.torvex.test", "127.0.0.1"}});
    ASSERT_TRUE(stack_.SetDnsServers(dns.Server()));
    stack_.Process(0);  // the test's thread drives the stack from here on

    // Sent on another thread while the stack's thread does not turn: it leaves at once, and its
    // answer finds the transaction.
    std::thread([this] { stack_.Send(Notify("<first/>"), PeerTarget()); }).join();
    // Waits on the peer alone, without turning the stack, so the datagram must have left from the
    // sending thread.
    auto first = peer_.Receive(1000);
    ASSERT_TRUE(first);
    EXPECT_THAT(first->bytes, HasSubstr("<first/>"));
    auto request = SipMessage::Parse(first->bytes.data(), first->bytes.size());
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(peer_.SendTo(*MakeResponse(*request, 200, "OK")->ToString(), stack_.LocalPort()));
    auto answer = NextMessage(1000);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode(), 200);

    // A name to resolve keeps the request for the stack's thread, and a later one with it.
    std::thread([this] {
        stack_.Send(Notify("<second/>"), {"registrar.torvex.test", peer_.Port()});
        // The target is numeric and needs no lookup, but the request still queues behind the one
        // before it.
        stack_.Send(Notify("<third/>"), PeerTarget());
    }).join();
    // Nothing may arrive until the stack is turned, which PeerReceives does below.
    EXPECT_FALSE(peer_.Receive(100));
    std::string bodies;
    for (int i = 0; i < 2; ++i) {
        auto later = PeerReceives(3000);
        ASSERT_TRUE(later);
        // Skips the four bytes of the blank line to keep just the body. Collecting both bodies
        // first leaves the order of arrival open.
        bodies += later->bytes.substr(later->bytes.find("\r\n\r\n") + 4);
    }
    EXPECT_THAT(bodies, HasSubstr("<second/>"));
    EXPECT_THAT(bodies, HasSubstr("<third/>"));
}

// What waits for the stack's thread wakes it: a turn that waits long for the network does not
// hold back a request queued on another thread.
TEST_F(SipStackTest, RequestQueuedOnAnotherThreadEndsALongTurn) {
    stack_.Process(0);  // the test's thread drives the stack from here on
    std::thread sender([this] {
        // Gives the main thread time to enter its long Process call, so that the bytes are queued
        // while it is waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stack_.SendBytesTo("hole punch", PeerTarget());
    });
    const auto started = Clock::now();
    stack_.Process(30000);
    sender.join();
    // Five seconds is far below the 30 the turn was allowed, so a pass means that it was woken and
    // did not run out.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    // No further turn follows, so the bytes must have gone out during the one that was woken.
    auto sent = peer_.Receive(1000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes, "hole punch");
}

TEST_F(SipStackTest, HookAttachesOnlyByTheTransportsOwnKey) {
    struct Rewriter : ISBC {
        void RewriteOutgoing(std::string& text) override { text = "rewritten"; }
        bool FilterIncoming(char*, int32_t&, std::string&, int&) override { return true; }
        bool SendOutgoing(std::string&, int, const std::string&, int) override { return false; }
    } rewriter;
    rewriter.SetMode(SBC_MODE_REWRITE);

    // The key is address and port together: the first call has the wrong address, the second the
    // wrong port, and neither may attach the hook.
    stack_.SetSbc(&rewriter, "127.0.0.2", stack_.LocalPort());
    stack_.SetSbc(&rewriter, "127.0.0.1", stack_.LocalPort() + 1);
    // This response answers no received request, yet it is still sent to the given target, which
    // makes it a simple probe for the hook.
    stack_.Send(MakeResponse(*Notify(), 200), PeerTarget());
    auto plain = PeerReceives(1000);
    ASSERT_TRUE(plain);
    EXPECT_THAT(plain->bytes, StartsWith("SIP/2.0 200 OK"));

    stack_.SetSbc(&rewriter, "127.0.0.1", stack_.LocalPort());
    stack_.Send(MakeResponse(*Notify(), 200), PeerTarget());
    auto rewritten = PeerReceives(1000);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->bytes, "rewritten");
    // The hook is a local while stack_ belongs to the fixture and outlives it, so the pointer is
    // taken back before the test ends.
    stack_.SetSbc(nullptr, "127.0.0.1", stack_.LocalPort());
}

}  // namespace
}  // namespace torvex
