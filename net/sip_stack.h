#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/isbc.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_resolver.h"
#include "net/sip_transport.h"
#include "platform/unique_fd.h"

struct osip;
struct osip_transaction;

namespace torvex {

// Timer lengths of the transactions (RFC 3261 section 17); tests shorten them.
struct SipTimers {
    int t1_ms = 500;   // round-trip estimate: first retransmission; 64 x T1 ends a transaction
    int t4_ms = 5000;  // how long a completed non-INVITE transaction absorbs retransmissions
    int t2_ms = 4000;  // the longest wait between retransmissions of our 2xx to an INVITE
};

// One SIP stack over one UDP transport, driven by the thread of the user agent that owns it: oSIP's
// parser and transaction state machines, our own send and receive steps with their datagram hook,
// and c-ares for host names.
//
// What a user agent gets: requests it sends run in client transactions, which retransmit them and
// deliver their answers; a request that is never answered comes back as a 408 answer, one that
// could not be sent as a 503, both made from the request. Requests it receives are delivered once;
// their retransmissions are absorbed, and answered again from the transaction once the agent has
// answered. An ACK, and a 2xx to an INVITE that no transaction expects (a retransmission after the
// ACK), go straight to the agent, which acknowledges 2xx answers itself. A request that is not well
// formed is answered 400 (505 for another SIP version) by the stack and never reaches the agent;
// an answer that is not well formed is dropped.
class SipStack {
public:
    explicit SipStack(SipTimers timers = {});
    ~SipStack();

    SipStack(const SipStack&) = delete;
    SipStack& operator=(const SipStack&) = delete;

    // Opens the stack's one UDP transport on a dotted IPv4 address and port (0 takes a free one),
    // or takes the socket given, bound already on that address.
    bool AddTransport(const std::string& address, int port,
                      platform::UniqueFd bound = platform::UniqueFd());
    const std::string& LocalAddress() const { return transport_.Address(); }
    int LocalPort() const { return transport_.Port(); }
    // Where answers to our requests are to come back: the Via address for the builders.
    SipViaAddress Via() const { return {transport_.Address(), transport_.Port()}; }

    // Attaches a hook (or detaches with null) to the transport on that interface and port; a key
    // that names no transport of this stack changes nothing.
    void SetSbc(ISBC* hook, const std::string& interface, int port);

    // Name servers for host names, e.g. "127.0.0.1:5353"; the system's otherwise.
    bool SetDnsServers(const std::string& servers);
    // For lookups of its own before the stack is driven: the resolver is Process's otherwise.
    SipResolver& Resolver() { return resolver_; }

    // Any thread: the bytes leave at once from the stack's own port, past the datagram hook.
    bool SendBytes(std::span<const uint8_t> bytes, const std::string& address, int port) {
        return transport_.SendBytes(bytes, address, port);
    }
    // Any thread: the bytes leave as they are, past the hook, from the stack's own port on the
    // stack's thread, once the target's name has resolved; nothing leaves when it does not.
    void SendBytesTo(std::string bytes, const SipTarget& target);

    // Any thread: queues the message to be sent to the target on the stack's thread, whatever its
    // Request-URI says. A request other than ACK starts a client transaction; an answer goes out
    // through the server transaction of its request when that still exists.
    void Send(std::unique_ptr<SipMessage> message, const SipTarget& target);

    // One turn on the owner's thread: waits up to timeout_ms for a datagram, a queued message, a
    // name server's answer or a transaction timer, then runs one receive step, the queued sends and
    // the due timers.
    void Process(int timeout_ms);

    // Any thread: the next message for the agent, or null.
    std::unique_ptr<SipMessage> Receive();

    // On the owner's thread: takes one datagram as if the transport had received it from that
    // address and port (the receive step's own work, open to the fuzz target).
    void HandleDatagram(std::string_view bytes, const std::string& address, int port);

private:
    struct Outgoing {
        std::unique_ptr<SipMessage> message;  // null for raw bytes
        SipTarget target;
        std::string bytes;
    };
    struct TransactionData;
    static TransactionData* DataOf(osip_transaction* tr);

    // The final answer a server transaction sent, kept in place of the transaction until its
    // timer J would have ended it: a retransmitted request gets it again.
    struct SentAnswer {
        std::string text;
        std::string address;
        int port = 0;
    };

    // oSIP's callbacks; the transaction's data leads back to its stack.
    static int OnSend(osip_transaction* tr, osip_message* message, char* host, int port, int out);
    static void OnMessage(int type, osip_transaction* tr, osip_message* message);
    static void OnTimeout(int type, osip_transaction* tr, osip_message* message);
    static void OnTransportError(int type, osip_transaction* tr, int error);
    static void OnKill(int type, osip_transaction* tr);

    // Takes every datagram waiting on the socket, up to a turn's share.
    void ReceiveWaiting();
    // Answers a request that is not well formed with the code, to where it came from.
    void Refuse(osip_message* request, int code);
    void SendQueued();
    void Queue(Outgoing item);
    void Dispatch(std::unique_ptr<SipMessage> message, const std::string& address, int port);
    void StartClientTransaction(std::unique_ptr<SipMessage> request, const std::string& address,
                                int port);
    void AnswerThroughTransaction(std::unique_ptr<SipMessage> response, const std::string& address,
                                  int port);
    osip_transaction* FindServerTransaction(const SipMessage& response);
    void Attach(osip_transaction* tr, const std::string& address, int port);
    void RunTransactions();
    void DropStaleServerTransactions();
    // Answers a retransmitted request from the sent answers; false when it is none.
    bool AnswerAgain(osip_message* request);
    // On sending a server transaction's final answer: keeps it, and ends the transaction at the
    // end of the turn.
    void KeepAnswer(osip_transaction* tr, std::string text);
    // Ends the server transactions that sent their final answer this turn, keeping the answers,
    // and forgets the answers whose time is over.
    void KeepSentAnswers();
    void FreeTransaction(osip_transaction* tr);
    // The answer of a transaction that ended without one from the peer.
    void DeliverOwnAnswer(osip_transaction* tr, int code);
    void Deliver(std::unique_ptr<SipMessage> message);

    SipTimers timers_;
    osip* osip_ = nullptr;
    SipTransport transport_;
    SipResolver resolver_;
    platform::UniqueFd wake_fd_;

    std::mutex queue_mutex_;
    std::deque<Outgoing> outgoing_;
    std::deque<std::unique_ptr<SipMessage>> received_;

    // Ended transactions, freed once oSIP has finished the turn that ended them.
    std::vector<osip_transaction*> ended_;
    // Server transactions that sent their final answer this turn.
    std::vector<osip_transaction*> answered_;
    // By the request's top Via branch, sent-by and method; the keys again, oldest first, with the
    // time each answer is forgotten.
    std::unordered_map<std::string, SentAnswer> sent_answers_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> answer_expiry_;
    // The sender of the datagram being handled, for the requests and answers it delivers.
    std::string source_address_;
    int source_port_ = 0;
    std::thread::id process_thread_;
};

}  // namespace torvex
