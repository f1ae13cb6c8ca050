#pragma once

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/isbc.h"
#include "net/non_invite_transactions.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_message_writer.h"
#include "net/sip_resolver.h"
#include "net/sip_timers.h"
#include "net/sip_transport.h"
#include "platform/unique_fd.h"

struct osip;
struct osip_transaction;

namespace torvex {

// One SIP stack over one UDP transport, driven by the thread of the user agent that owns it: oSIP's
// parser and its INVITE transaction state machines, the non-INVITE transactions of our own, our
// own send and receive steps with their datagram hook, and c-ares for host names.
//
// What a user agent gets: requests it sends run in client transactions, which retransmit them and
// deliver their answers; a request that is never answered comes back as a 408 answer, one that
// could not be sent as a 503, both made from the request. Requests it receives are delivered once;
// their retransmissions are absorbed, and answered again from the transaction once the agent has
// answered. An ACK, and a 2xx to an INVITE that no transaction expects (a retransmission after the
// ACK), go straight to the agent, which acknowledges 2xx answers itself. A request that is not well
// formed is answered 400 (505 for another SIP version) by the stack and never reaches the agent;
// an answer that is not well formed is dropped.
class SipStack : private NonInviteTransactions::Host {
public:
    explicit SipStack(SipTimers timers = {});
    ~SipStack() override;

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

    // Any thread: sends the message to the target, whatever its Request-URI says. A request other
    // than ACK starts a client transaction; an answer goes out through the server transaction of
    // its request when that still exists. A request other than INVITE and ACK, and an answer to
    // one, leave at once from the calling thread when the target is a dotted address and nothing
    // sent before still waits on the stack's thread; the rest waits for the stack's thread. The
    // answers to such a request may only end its transaction (`answers`): the plainest of them
    // are then read no further than their status and what ties them to the transaction.
    void Send(std::unique_ptr<SipMessage> message, const SipTarget& target,
              SipAnswers answers = SipAnswers::kHandedOn);
    // Any thread: answers a received request other than INVITE and ACK as Send does the answer
    // MakeResponse makes with that To tag and those headers set, when that answer would leave
    // at once: its text is written from the request (WritePlainAnswer), without building it.
    // False, with nothing sent, when the answer would wait or is not plain; Send it then.
    bool AnswerAtOnce(const SipMessage& request, int status, std::string_view reason,
                      std::string_view to_tag, std::span<const PlainHeader> headers,
                      const SipTarget& target);

    // One turn on the owner's thread: sends what the owner's thread queued since the last turn,
    // waits up to timeout_ms for a datagram, a message queued by another thread, a name server's
    // answer or a transaction timer, then runs one receive step, the queued sends and the due
    // timers.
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
        SipAnswers answers = SipAnswers::kHandedOn;
    };
    struct TransactionData;
    static TransactionData* DataOf(osip_transaction* tr);

    // oSIP's callbacks; the transaction's data leads back to its stack.
    static int OnSend(osip_transaction* tr, osip_message* message, char* host, int port, int out);
    static void OnMessage(int type, osip_transaction* tr, osip_message* message);
    static void OnTimeout(int type, osip_transaction* tr, osip_message* message);
    static void OnTransportError(int type, osip_transaction* tr, int error);
    static void OnKill(int type, osip_transaction* tr);

    // NonInviteTransactions::Host, on any thread.
    bool SendText(const std::string& text, const std::string& address, int port) override;
    void Deliver(std::unique_ptr<SipMessage> message) override;

    // Whether the message may leave from the calling thread now (see Send).
    bool LeavesAtOnce(const SipMessage& message, const SipTarget& target);
    // Wakes the stack's thread when it sleeps past the time given.
    void WakeBy(std::chrono::steady_clock::time_point due);
    void Wake();
    // Waits up to the timeout for a datagram, a wake or a name server's answer, and takes every
    // datagram then waiting, up to a turn's share. turn is the wait the owner asked for.
    void WaitAndReceive(timeval timeout, timeval turn);
    // Answers a request that is not well formed with the code, to where it came from.
    void Refuse(osip_message* request, int code);
    // False when nothing was queued.
    bool SendQueued();
    void Queue(Outgoing item);
    void Dispatch(std::unique_ptr<SipMessage> message, const std::string& address, int port,
                  SipAnswers answers);
    void StartInviteTransaction(std::unique_ptr<SipMessage> request, const std::string& address,
                                int port);
    void AnswerThroughTransaction(std::unique_ptr<SipMessage> response, const std::string& address,
                                  int port);
    osip_transaction* FindServerTransaction(const SipMessage& response);
    void Attach(osip_transaction* tr, const std::string& address, int port);
    void RunTransactions();
    void DropStaleServerTransactions();
    void FreeTransaction(osip_transaction* tr);
    // The answer of a transaction that ended without one from the peer.
    void DeliverOwnAnswer(osip_transaction* tr, int code);

    SipTimers timers_;
    osip* osip_ = nullptr;
    SipTransport transport_;
    SipResolver resolver_;

    NonInviteTransactions non_invite_{*this, timers_};

    std::mutex queue_mutex_;
    std::deque<Outgoing> outgoing_;
    // Queued messages not sent yet: while any waits, later ones queue behind it.
    size_t unsent_ = 0;
    std::deque<std::unique_ptr<SipMessage>> received_;
    // Queued messages this turn handed on to be sent (owner's thread).
    size_t dispatched_ = 0;
    // Until when the owner's thread sleeps; min() while it is awake, max() while it is about to
    // sleep.
    std::atomic<std::chrono::steady_clock::rep> sleeps_until_{
        std::chrono::steady_clock::time_point::min().time_since_epoch().count()};

    // Ended transactions, freed once oSIP has finished the turn that ended them.
    std::vector<osip_transaction*> ended_;
    // The sender of the datagram being handled, for the requests and answers it delivers.
    std::string source_address_;
    int source_port_ = 0;
    // Set by the first turn; read by Queue on any thread.
    std::atomic<std::thread::id> process_thread_;
};

}  // namespace torvex
