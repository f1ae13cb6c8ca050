#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "net/sip_message.h"
#include "net/sip_timers.h"

namespace torvex {

// The non-INVITE transactions of one SIP stack over UDP (RFC 3261 17.1.2 and 17.2.2), kept by
// the stack itself: each holds the text it sent, written once, and what it needs to match what
// comes back, so that a message takes no copy of its own on the way and may leave from any
// thread. A client transaction keeps no request beside its text: the request is freed on the
// thread that built and sent it, and an answer of our own is made from the text read back.
//
// A client transaction retransmits its request from T1, doubling up to T2 (at T2 once an answer
// in progress came), hands on every answer that matches it and ends with the first final one;
// 64 x T1 without a final answer hand on a 408 made from the request, a failed send a 503. A
// server transaction hands on its request once and absorbs the retransmissions until the agent
// answers; a retransmission after a provisional answer gets it again, one after the final
// answer gets that for 64 x T1 more (timer J). A request the agent leaves unanswered is
// forgotten after 64 x T1.
//
// What becomes of the answers to a request: handed on, or only ending its transaction (a request
// sent and forgotten, whose answers nobody reads).
enum class SipAnswers { kHandedOn, kOnlyEnd };

// All functions may be called from any thread; sending and handing on happen outside the lock.
class NonInviteTransactions {
public:
    using Clock = std::chrono::steady_clock;

    // What the transactions need from their stack.
    class Host {
    public:
        virtual ~Host() = default;
        // Sends one message text; false when it did not leave in full.
        virtual bool SendText(const std::string& text, const std::string& address, int port) = 0;
        // Hands a message to the agent.
        virtual void Deliver(std::unique_ptr<SipMessage> message) = 0;
    };

    NonInviteTransactions(Host& host, SipTimers timers) : host_(host), timers_(timers) {}

    // Sends a request other than INVITE and ACK and keeps it until its transaction ends. Returns
    // when its first retransmission is due; Clock::time_point::max() when the transaction ended
    // already (the send failed). Our own answers (408, 503) are handed on whatever `answers` says.
    Clock::time_point StartClient(std::unique_ptr<SipMessage> request, const std::string& address,
                                  int port, SipAnswers answers = SipAnswers::kHandedOn);
    // A received answer to a request other than INVITE: handed on when a client transaction
    // expects it and hands its answers on, else dropped.
    void TakeAnswer(std::unique_ptr<SipMessage> answer);
    // A received datagram's text, before anything else reads it: true when it is an answer whose
    // transaction only ends with its answers, read from the text alone (ReadAnswerKey), which then
    // needs nothing more. False for any other text, which is to be read as usual.
    bool TakeUnheededAnswer(std::string_view text);
    // A received request other than INVITE and ACK: handed on when it starts a transaction; a
    // retransmission is answered again or absorbed.
    void TakeRequest(std::unique_ptr<SipMessage> request);
    // The agent's answer to such a request: sent, and kept by the request's transaction while it
    // lasts; an answer whose transaction is gone is sent on its own. False when it did not leave.
    bool Answer(const SipMessage& answer, const std::string& address, int port);
    // The same for the text of an answer to that request, written already: an answer copies the
    // Vias, From, Call-ID and CSeq that tie it to the request's transaction.
    bool AnswerRequest(const SipMessage& request, const std::string& answer, int status,
                       const std::string& address, int port);

    // Retransmits what is due and ends the transactions whose time is over.
    void RunTimers(Clock::time_point now);
    // When RunTimers next has work to do; Clock::time_point::max() when nothing waits.
    Clock::time_point NextDue() const;

private:
    struct Client {
        std::string text;
        std::string address;
        int port = 0;
        Clock::time_point next_send;
        Clock::duration interval;
        Clock::time_point deadline;
        bool proceeding = false;
        SipAnswers answers = SipAnswers::kHandedOn;
    };
    struct Server {
        std::string address;
        int port = 0;
        // The last answer sent; empty while the agent has not answered.
        std::string answer;
        // When the transaction is forgotten: 64 x T1 after the request, then after the final
        // answer.
        Clock::time_point expires;
        bool completed = false;
    };
    // A retransmission that RunTimers sends once the lock is released.
    struct Resend {
        std::string text;
        std::string address;
        int port;
    };

    Clock::duration T1() const { return std::chrono::milliseconds(timers_.t1_ms); }
    Clock::duration T2() const { return std::chrono::milliseconds(timers_.t2_ms); }
    using Clients = std::unordered_map<std::string, Client>;

    // A client transaction's state after an answer with that status (under the lock).
    void Advance(Clients::iterator client, int status);
    // Ends the client transaction of that key, if it still runs, with a 503 of our own: its
    // request could not leave.
    void FailClient(const std::string& key);
    // Hands on the answer of a client transaction that ended without one from the peer.
    void DeliverOwnAnswer(const Client& client, int code);
    void DeliverOwnAnswer(const SipMessage& request, const std::string& address, int port,
                          int code);
    // Sends an answer's text as the answer of the server transaction of that key.
    bool AnswerWith(const std::string& text, const std::string& key, int status,
                    const std::string& address, int port);
    // Sets when the server transaction is forgotten (under the lock).
    void KeepUntil(const std::string& key, Server& server, Clock::time_point expires);
    // Forgets the server transactions whose time is over (under the lock).
    void ForgetExpired(Clock::time_point now);

    Host& host_;
    const SipTimers timers_;
    mutable std::mutex mutex_;
    Clients clients_;
    std::unordered_map<std::string, Server> servers_;
    // Each time a server transaction was given, with its key, oldest first; an entry whose time
    // is no longer its transaction's was overtaken by a later one.
    std::deque<std::pair<Clock::time_point, std::string>> server_expiry_;
};

}  // namespace torvex
