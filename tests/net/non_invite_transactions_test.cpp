// The stack's own non-INVITE transactions, driven by hand: what they send and hand on as their
// timers are run at chosen times.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/non_invite_transactions.h"
#include "net/sip_message_builder.h"

namespace torvex {
namespace {

using Clock = NonInviteTransactions::Clock;
using std::chrono::milliseconds;

constexpr SipTimers kTimers{50, 100, 200};

class Host : public NonInviteTransactions::Host {
public:
    bool SendText(const std::string& text, const std::string& address, int port) override {
        sent.push_back(text);
        last_target = address + ":" + std::to_string(port);
        return sends_work;
    }
    void Deliver(std::unique_ptr<SipMessage> message) override {
        delivered.push_back(std::move(message));
    }

    std::vector<std::string> sent;
    std::string last_target;
    std::vector<std::unique_ptr<SipMessage>> delivered;
    bool sends_work = true;
};

std::unique_ptr<SipMessage> Request(const std::string& method = "MESSAGE") {
    return MakeRequest(method, "BOB <sip:BOB@127.77.47.2:5062>",
                       "ALICE <sip:ALICE@127.77.47.1:5061>", "", {"127.77.47.1", 5061});
}

// The request as the peer receives it, from the address its Via names.
std::unique_ptr<SipMessage> Received(const SipMessage& request) {
    std::unique_ptr<SipMessage> copy = request.Clone();
    copy->SetSource("127.77.47.1", 5061);
    return copy;
}

class NonInviteTransactionsTest : public ::testing::Test {
protected:
    Host host_;
    NonInviteTransactions transactions_{host_, kTimers};
};

// The times below are counted from the request's start as the stack took it (its first
// retransmission is due T1 later), so that a test kept from running for a while still runs the
// timers when it means to.
TEST_F(NonInviteTransactionsTest, RequestIsRetransmittedFromT1DoublingToT2UntilItsFinalAnswer) {
    std::unique_ptr<SipMessage> request = Request();
    std::unique_ptr<SipMessage> ok = MakeResponse(*request, 200, "OK");
    std::unique_ptr<SipMessage> trying = MakeResponse(*request, 100, "Trying");
    const Clock::time_point first_due =
        transactions_.StartClient(std::move(request), "127.77.47.2", 5062);
    EXPECT_LE(first_due, Clock::now() + milliseconds(kTimers.t1_ms));
    const Clock::time_point start = first_due - milliseconds(kTimers.t1_ms);
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(host_.last_target, "127.77.47.2:5062");

    // Due at T1, then 2 x T1 later, then at T2 intervals.
    const int due_ms[] = {50, 150, 350, 550};
    for (int at : due_ms) {
        transactions_.RunTimers(start + milliseconds(at - 10));
        transactions_.RunTimers(start + milliseconds(at + 5));
    }
    EXPECT_EQ(host_.sent.size(), 5u);
    for (const std::string& copy : host_.sent) {
        EXPECT_EQ(copy, host_.sent.front());
    }

    // A provisional answer is handed on and sets the retransmissions to T2.
    transactions_.TakeAnswer(std::move(trying));
    ASSERT_EQ(host_.delivered.size(), 1u);
    EXPECT_EQ(host_.delivered[0]->StatusCode(), 100);
    transactions_.RunTimers(start + milliseconds(755 + 150));
    EXPECT_EQ(host_.sent.size(), 6u);

    std::unique_ptr<SipMessage> again = ok->Clone();
    transactions_.TakeAnswer(std::move(ok));
    transactions_.TakeAnswer(std::move(again));
    ASSERT_EQ(host_.delivered.size(), 2u);
    EXPECT_EQ(host_.delivered[1]->StatusCode(), 200);
    EXPECT_EQ(transactions_.NextDue(), Clock::time_point::max());
    transactions_.RunTimers(start + milliseconds(64 * kTimers.t1_ms + 100));
    EXPECT_EQ(host_.sent.size(), 6u);
    EXPECT_EQ(host_.delivered.size(), 2u);
}

// A request sent and forgotten: its answers, read from their text or parsed, end or advance its
// transaction and reach nobody; another transaction's answers are left to be read as usual.
TEST_F(NonInviteTransactionsTest, AnswersThatOnlyEndTheirTransactionAreNotHandedOn) {
    std::unique_ptr<SipMessage> forgotten = Request();
    const std::string trying = *MakeResponse(*forgotten, 100, "Trying")->ToString();
    const std::string ok = *MakeResponse(*forgotten, 200, "OK")->ToString();
    std::unique_ptr<SipMessage> heeded = Request("NOTIFY");
    const std::string heeded_ok = *MakeResponse(*heeded, 200, "OK")->ToString();
    std::unique_ptr<SipMessage> parsed_ok = MakeResponse(*heeded, 200, "OK");
    transactions_.StartClient(std::move(forgotten), "127.77.47.2", 5062, SipAnswers::kOnlyEnd);
    // Counted from the later start: on a loaded machine the two may lie milliseconds apart.
    const Clock::time_point start =
        transactions_.StartClient(std::move(heeded), "127.77.47.2", 5062) -
        milliseconds(kTimers.t1_ms);

    // The provisional answer sets the retransmissions to T2, as a parsed one would: after the
    // one due at T1, the next is due T2 later, where the heeded NOTIFY's comes 2 x T1 later.
    EXPECT_TRUE(transactions_.TakeUnheededAnswer(trying));
    transactions_.RunTimers(start + milliseconds(kTimers.t1_ms + 5));
    EXPECT_EQ(host_.sent.size(), 4u);
    transactions_.RunTimers(start + milliseconds(3 * kTimers.t1_ms + 5));
    ASSERT_EQ(host_.sent.size(), 5u);
    EXPECT_TRUE(host_.sent.back().starts_with("NOTIFY "));
    EXPECT_FALSE(transactions_.TakeUnheededAnswer(heeded_ok));
    EXPECT_TRUE(transactions_.TakeUnheededAnswer(ok));
    // Once ended, a retransmitted answer is read as usual, and dropped there.
    EXPECT_FALSE(transactions_.TakeUnheededAnswer(ok));
    EXPECT_TRUE(host_.delivered.empty());

    std::unique_ptr<SipMessage> unheeded = Request();
    std::unique_ptr<SipMessage> unheeded_ok = MakeResponse(*unheeded, 200, "OK");
    transactions_.StartClient(std::move(unheeded), "127.77.47.2", 5062, SipAnswers::kOnlyEnd);
    transactions_.TakeAnswer(std::move(unheeded_ok));
    transactions_.TakeAnswer(std::move(parsed_ok));
    ASSERT_EQ(host_.delivered.size(), 1u);
    EXPECT_EQ(host_.delivered[0]->CSeqMethod(), "NOTIFY");
    EXPECT_EQ(transactions_.NextDue(), Clock::time_point::max());
}

TEST_F(NonInviteTransactionsTest,
       RequestWithoutFinalAnswerEndsWith408AndOneThatCannotLeaveWith503) {
    std::unique_ptr<SipMessage> unanswered = Request("NOTIFY");
    const std::string call_id = unanswered->CallId();
    const std::string from_tag = unanswered->FromTag();
    const std::string branch = unanswered->TopViaBranch();
    const Clock::time_point start =
        transactions_.StartClient(std::move(unanswered), "127.77.47.2", 5062) -
        milliseconds(kTimers.t1_ms);
    transactions_.RunTimers(start + milliseconds(64 * kTimers.t1_ms - 10));
    EXPECT_TRUE(host_.delivered.empty());
    transactions_.RunTimers(start + milliseconds(64 * kTimers.t1_ms + 10));
    ASSERT_EQ(host_.delivered.size(), 1u);
    EXPECT_EQ(host_.delivered[0]->StatusCode(), 408);
    EXPECT_EQ(host_.delivered[0]->CallId(), call_id);
    EXPECT_EQ(host_.delivered[0]->CSeqMethod(), "NOTIFY");
    // Made from the text the transaction sent: what the agent matches it to its request by.
    EXPECT_EQ(host_.delivered[0]->FromTag(), from_tag);
    EXPECT_EQ(host_.delivered[0]->TopViaBranch(), branch);
    EXPECT_EQ(host_.delivered[0]->SourceAddress(), "127.77.47.2");

    host_.sends_work = false;
    EXPECT_EQ(transactions_.StartClient(Request(), "127.77.47.2", 5062), Clock::time_point::max());
    ASSERT_EQ(host_.delivered.size(), 2u);
    EXPECT_EQ(host_.delivered[1]->StatusCode(), 503);
    EXPECT_EQ(transactions_.NextDue(), Clock::time_point::max());
}

TEST_F(NonInviteTransactionsTest, RequestIsHandedOnOnceAndItsRetransmissionsGetTheLatestAnswer) {
    const std::unique_ptr<SipMessage> request = Request();
    transactions_.TakeRequest(Received(*request));
    transactions_.TakeRequest(Received(*request));
    ASSERT_EQ(host_.delivered.size(), 1u);
    EXPECT_TRUE(host_.sent.empty());

    ASSERT_TRUE(transactions_.Answer(*MakeResponse(*request, 180, "Ringing"), "127.77.47.1", 5061));
    transactions_.TakeRequest(Received(*request));
    ASSERT_EQ(host_.sent.size(), 2u);
    EXPECT_EQ(host_.sent[1], host_.sent[0]);

    ASSERT_TRUE(transactions_.Answer(*MakeResponse(*request, 200, "OK"), "127.77.47.1", 5061));
    const Clock::time_point answered = Clock::now();
    transactions_.TakeRequest(Received(*request));
    ASSERT_EQ(host_.sent.size(), 4u);
    EXPECT_EQ(host_.sent[3], host_.sent[2]);
    EXPECT_EQ(host_.sent[3].rfind("SIP/2.0 200 OK", 0), 0u);
    EXPECT_EQ(host_.delivered.size(), 1u);

    // Timer J: 64 x T1 after the final answer the request is new again.
    transactions_.RunTimers(answered + milliseconds(64 * kTimers.t1_ms));
    transactions_.TakeRequest(Received(*request));
    EXPECT_EQ(host_.delivered.size(), 2u);
    EXPECT_EQ(host_.sent.size(), 4u);
}

TEST_F(NonInviteTransactionsTest, RequestsWithoutTheMagicCookieAreToldApartByCallIdAndCSeq) {
    std::unique_ptr<SipMessage> first = Request();
    first->SetTopViaBranch("old-branch");
    std::unique_ptr<SipMessage> second = first->Clone();
    second->SetCSeqNumber(2);
    transactions_.TakeRequest(Received(*first));
    transactions_.TakeRequest(Received(*second));
    ASSERT_EQ(host_.delivered.size(), 2u);

    ASSERT_TRUE(transactions_.Answer(*MakeResponse(*first, 200, "OK"), "127.77.47.1", 5061));
    transactions_.TakeRequest(Received(*first));
    transactions_.TakeRequest(Received(*second));
    EXPECT_EQ(host_.sent.size(), 2u);
    EXPECT_EQ(host_.delivered.size(), 2u);
}

TEST_F(NonInviteTransactionsTest, UnansweredRequestIsForgottenAfterSixtyFourT1) {
    const std::unique_ptr<SipMessage> request = Request();
    const Clock::time_point before = Clock::now();
    transactions_.TakeRequest(Received(*request));
    const Clock::time_point after = Clock::now();
    EXPECT_GE(transactions_.NextDue(), before + milliseconds(64 * kTimers.t1_ms));
    EXPECT_LE(transactions_.NextDue(), after + milliseconds(64 * kTimers.t1_ms));
    transactions_.RunTimers(after + milliseconds(64 * kTimers.t1_ms));
    EXPECT_EQ(transactions_.NextDue(), Clock::time_point::max());
    // An answer whose transaction is gone still leaves, on its own; the request is new again.
    EXPECT_TRUE(transactions_.Answer(*MakeResponse(*request, 200, "OK"), "127.77.47.1", 5061));
    EXPECT_EQ(host_.sent.size(), 1u);
    transactions_.TakeRequest(Received(*request));
    EXPECT_EQ(host_.delivered.size(), 2u);
}

}  // namespace
}  // namespace torvex
