#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/core_command.h"
#include "commands/peer_source.h"
#include "foundation/q_lock.h"
#include "foundation/thread_base.h"
#include "net/peer_seal.h"
#include "net/peer_uat.h"
#include "net/seal_freshness.h"
#include "net/seal_memory.h"
#include "net/service_notice.h"
#include "net/sip_message_builder.h"
#include "net/sip_message_writer.h"
#include "net/sip_relay.h"
#include "net/sip_stack.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"

namespace torvex {

class CommandWorker;

// What the agent reads of a contact to reach it.
struct PeerContact {
    std::string login_id;
    std::string cid;
    std::string ip;  // private address
    int32_t port = 0;
    std::string nat_ip;  // public address
    int32_t nat_port = 0;
};

// The SIP user agent between users: one stack on the user's SIP port with the relay hooked into
// its transport, driven by the agent's own thread. MESSAGE and NOTIFY bodies from peers go to the
// command worker, with their From user and where they came from, and are answered 200 at once; the
// final answers to our reachability probes come back to the worker as CMD_PEER_STATE.
//
// Sign-in calls SetAddresses, SetCommandWorker, Start and SetRelayName in that order, on one
// thread; the worker then sends and fills keys and routes. Sign-out detaches the worker, then
// calls Stop. A stopped agent is not started again.
class PeerUserAgent : public ThreadBase {
public:
    static constexpr std::string_view kUserAgent = "torvex Personal Switchboard(TM)";
    static constexpr std::array<std::string_view, 10> kAllowedMethods = {
        "INVITE", "BYE",    "CANCEL",  "ACK",       "OPTIONS",
        "REFER",  "NOTIFY", "MESSAGE", "SUBSCRIBE", "INFO"};
    // The agent's User-Agent and Allow headers: set on a message, and for an answer written
    // straight from its request.
    static void AddAgentHeaders(SipMessage& message);
    static std::span<const PlainHeader> AgentHeaders();
    // How long the thread waits for the network in one turn, at most.
    static constexpr int kTurnMs = 100;

    // now: this machine's clock, in milliseconds since 1970, by which seals are stamped and judged.
    explicit PeerUserAgent(SipTimers timers = {}, std::function<int64_t()> now = WallClockMs);
    ~PeerUserAgent() override;

    // Before Start. The user is the login; the relay server and STUN settings are dotted
    // addresses or host names, the STUN one perhaps with ":port".
    virtual void SetAddresses(const std::string& local_address, int32_t local_port,
                              const std::string& public_address, int32_t public_port,
                              const std::string& user, const std::string& relay_host,
                              const std::string& stun_host);
    // Before Start: the key shared with the relay server, from its setting.
    void SetRelayKey(const std::string& key);
    // Before Start: the socket already bound on the local address and port, which the agent then
    // takes instead of binding the port itself.
    void HandOverSocket(platform::UniqueFd bound) { handed_socket_ = std::move(bound); }
    // After Start: the session the service opened; only a shutdown carrying it ends the session.
    void SetSessionId(const std::string& session_id);
    // The key the sign-in answer gave the session for the service's own notices (64 hexadecimal
    // digits), with the service's time then in milliseconds since 1970 (0: not given). Only a
    // notice whose stamp holds under it is posted as the service's, and only a shutdown stamped so
    // ends the session (service_notice.h). Any thread.
    void SetServiceKey(const std::string& key_hex, int64_t service_now_ms);
    // Null stops all posting, the relay's included.
    virtual void SetCommandWorker(CommandWorker* worker);

    // Opens the transport on the local address and port, hooks the relay into it and starts the
    // thread. False when the transport cannot be opened: nothing runs then.
    bool Start() override;
    // Ends the thread, then forgets every transaction and pending probe and closes the transport.
    virtual bool Stop();

    // Any thread: bytes that leave from the SIP port itself, as they are: the NAT keep-alives
    // and hole punches, which must come from the port the NAT maps. The program owns the socket,
    // so no raw socket (and no root) is needed. False when nothing was sent.
    virtual bool SendFromSipPort(std::span<const uint8_t> bytes, const std::string& address,
                                 int port);

    // The SIP port: the local port given, or the one the system chose for 0.
    int32_t LocalPort() const { return local_port_; }

    // The key for peers whose own key we do not know: the upper-cased text.
    virtual void SetRelayName(const std::string& name);
    // A user's key is the first and last eight characters of the account id, upper-cased. Both
    // throw std::out_of_range for an account id shorter than that; SetPeerKey ignores an empty
    // one.
    virtual void SetOwnKey(const std::string& account_id);
    virtual void SetPeerKey(const std::string& login, const std::string& account_id);
    // The key the service gave for the user and the contact of that login (64 hexadecimal
    // digits), with the contact's account id: what goes to the contact carries a seal under it,
    // and what comes in the contact's name is judged by it (peer_seal.h). Any other text takes
    // the key away. entry_seals: the contact's entry says that its copy seals; then, while the key
    // stays, only what carries a seal that holds is believed in its name, from the first document
    // on. Any thread.
    void SetPairKey(const std::string& login, const std::string& account_id,
                    const std::string& pair_key, bool entry_seals = false);
    // Where the contacts that have sealed are remembered for later sessions: the value at that
    // path of the store (seal_memory.h). Until then they are remembered for this session alone.
    void RememberSealsIn(platform::Registry& store, const std::string& path);

    // The relay's routes, by upper-cased login; nothing before Start.
    virtual void AddPunchPeer(const std::string& login, const std::string& address, int32_t port);
    virtual void AddPortPeer(const std::string& login, const std::string& address, int32_t port);
    virtual void AddRelayedPeer(const std::string& login, const std::string& address, int32_t port);
    virtual void AddHfRoute(const std::string& login, const std::string& address, int32_t port);
    virtual void AddAllowRoute(const std::string& login, const std::string& address, int32_t port);
    virtual void RemovePunchPeer(const std::string& login);
    virtual void RemovePortPeer(const std::string& login);
    virtual void RemoveRelayedPeer(const std::string& login);

    // A later answer to the contact's pending probe then reports nothing.
    virtual void RemovePendingPeer(const std::string& cid);

    // Sends and forgets one MESSAGE. Neither this nor the NOTIFYs go to a contact with an
    // address "0.0.0.0".
    void SendMessage(const PeerContact& contact, int32_t path, const std::string& body);
    // The same, for the video feature's messages.
    void SendMessageVia(const PeerContact& contact, int32_t path, const std::string& body);
    // Sends one NOTIFY; as a probe its final answer is reported as CMD_PEER_STATE.
    virtual void SendNotify(const PeerContact& contact, int32_t path, const std::string& body,
                            bool probe);
    // Sends a probe NOTIFY unless one to the contact still awaits its answer.
    virtual void SendProbeNotify(const PeerContact& contact, int32_t path, const std::string& body);

    // Builds a request between users from the addresses and sends it. False when it could not be
    // built.
    bool BuildRequest(std::string_view method, const PeerRequestAddress& address,
                      const std::string& call_id, SipAnswers answers = SipAnswers::kHandedOn);
    // A request between users as the agent writes it: To and From (also the Contact) from the
    // addresses, one Via naming the sending socket, the body as plain text, and the agent's
    // User-Agent and Allow. Null when the addresses cannot be read.
    static std::unique_ptr<SipMessage> MakePeerRequest(std::string_view method,
                                                       const PeerRequestAddress& address,
                                                       const std::string& call_id, uint32_t cseq,
                                                       const SipViaAddress& via);
    // A final answer to the NOTIFY with that Call-ID: posts its state when it was a pending probe.
    void OnProbeAnswered(const std::string& call_id, uint8_t state);

    std::shared_ptr<PeerUAT> FindTransaction(const std::string& call_id);
    void RemoveTransaction(const std::string& call_id);

protected:
    void Run() override;
    void OnRunFailed() override;

private:
    // Nullopt when the contact has no usable address or the path is unknown.
    std::optional<PeerRequestAddress> Prepare(const PeerContact& contact, int32_t path,
                                              const std::string& body) const;
    // Lists the transaction and sends its request; a request that cannot be built leaves neither
    // the transaction nor its probe behind.
    void Launch(const std::shared_ptr<PeerUAT>& transaction, const PeerRequestAddress& address);
    void Handle(const SipMessage& message);
    // Takes the seal off a received body and judges it by the sender's pair key: a wrong seal is
    // never believed, nor a stale one or one taken before, nor a body without one from a contact
    // whose copy has sealed before or whose entry says it seals. A seal that held marks the source
    // sealed. Without a key for the sender only the seal's time can be judged here: a recent seal
    // goes with the source, to be judged once the service gives the key, and the sender checks
    // decide meanwhile.
    bool SealHolds(std::string_view method, const std::string& from, const std::string& call_id,
                   std::string& body, PeerSource& source);
    // The body sealed for its receiver, when there is a pair key for the receiver.
    std::string Sealed(std::string_view method, const PeerRequestAddress& address,
                       const std::string& call_id);
    void AnswerRequest(const SipMessage& request);
    // Queues the message for the target.
    void SendRequest(std::unique_ptr<SipMessage> message, const SipTarget& target,
                     SipAnswers answers = SipAnswers::kHandedOn);
    void Post(std::unique_ptr<CoreCommand> command);

    SipTimers timers_;
    const std::function<int64_t()> now_;
    std::string local_address_;
    std::string public_address_;
    int32_t local_port_ = -1;
    int32_t public_port_ = -1;
    std::string user_;
    std::string relay_host_;
    std::string stun_host_;
    std::string relay_key_{kDefaultRelayKey};
    platform::UniqueFd handed_socket_;

    // Used without the lock by the agent's thread; senders, on any thread, share it, so that Stop
    // cannot close the stack under them.
    std::shared_mutex stack_mutex_;
    std::unique_ptr<SipStack> stack_;
    std::atomic<CommandWorker*> worker_{nullptr};
    std::unique_ptr<SipRelay> relay_;

    qLock transaction_lock_;
    // Shared, because the thread goes on with a transaction it found while a sender may unlink it.
    std::list<std::shared_ptr<PeerUAT>> transactions_;
    std::atomic<int32_t> cseq_{1};

    qLock pending_lock_;
    std::map<std::string, std::string> pending_;  // probe Call-ID -> contact id

    // The pair keys by upper-cased login, with the contact's account id, and who has sealed.
    struct Sealing {
        PairKey key;
        std::string account_id;
        bool entry_seals = false;
    };
    mutable std::mutex seal_mutex_;
    std::map<std::string, Sealing> sealing_;
    // This run's number in the stamps of what it seals, and the last document number given to
    // each receiver, by upper-cased login; only contacts with a pair key are sealed to.
    const uint64_t seal_run_;
    std::map<std::string, uint64_t> seal_numbers_;
    // The seals taken from contacts lately.
    SealFreshness seal_freshness_;
    std::shared_ptr<SealMemory> seal_memory_ = std::make_shared<SealMemory>(nullptr, "");
    // The logins whose documents were dropped for their seal, so that each is logged once; the
    // agent's thread's own.
    std::set<std::string> seal_drops_logged_;

    // Judges the service's stamps, on notices here and on the shutdown in the relay.
    std::shared_ptr<ServiceNoticeCheck> service_check_ = std::make_shared<ServiceNoticeCheck>();
    // Whether a notice in the service's name was dropped already; the agent's thread's own.
    bool service_drop_logged_ = false;
};

}  // namespace torvex
