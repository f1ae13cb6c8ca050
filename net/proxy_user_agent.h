#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "foundation/q_lock.h"
#include "foundation/thread_base.h"
#include "net/sip_rewriter.h"
#include "net/sip_stack.h"
#include "net/uat.h"
#include "platform/unique_fd.h"

namespace torvex {

class CommandWorker;

// How the agent paces its registrations; tests shorten them.
struct ProviderTimings {
    int32_t register_expires_s = 120;  // the lifetime each REGISTER asks for
    int32_t retry_first_ms = 5000;     // the first wait before a failed registration is retried
    int32_t retry_max_ms = 300000;     // the longest wait between retries
};

// The SIP user agent towards telephone providers: registers the user's provider accounts, keeps
// their NAT binding open and carries telephone calls, on a stack of its own with its own thread.
// What happens reaches the core as commands through the attached worker.
//
// The session start (AppCore::StartProxyUserAgent) calls SetAddresses, SetInstanceId, Start,
// SetCommandWorker, SetDisplayName, adds the accounts and sets the outbound proxy, in that order
// on one thread. Sign-out detaches the worker, then calls Stop. A stopped agent is not started
// again.
//
// Each registered account is refreshed by the agent's thread before its registration expires;
// a failed registration is retried with a growing wait while the account wants to be registered.
class ProxyUserAgent : public ThreadBase {
public:
    // How long the thread waits for the network in one turn, at most.
    static constexpr int kTurnMs = 100;
    // The longest text SendRawText sends: what fits the 2048-byte datagram buffer with its NUL.
    static constexpr size_t kRawTextLimit = 2047;

    explicit ProxyUserAgent(SipTimers timers = {}, ProviderTimings timings = {});
    ~ProxyUserAgent() override;

    // Before Start. The local address and port are where the transport binds (port 0 takes a
    // free one); the public ones are the NAT's mapping of it.
    virtual void SetAddresses(const std::string& local_address, int32_t local_port,
                              const std::string& public_address, int32_t public_port);
    // Before Start: the client nonce of every digest answer.
    virtual void SetInstanceId(const std::string& id) { instance_id_ = id; }
    // Before Start: name servers for the providers' host names (tests); the system's otherwise.
    bool SetDnsServers(const std::string& servers);
    // Before Start: the socket already bound on the local address and port, which the agent then
    // takes instead of binding the port itself.
    void HandOverSocket(platform::UniqueFd bound) { handed_socket_ = std::move(bound); }

    // Opens the transport, hooks the rewriter in and starts the thread. False when the transport
    // cannot be opened: nothing runs then.
    bool Start() override;
    // Forgets the accounts, ends the thread, reports every call as ended and drops every
    // transaction without sending anything.
    virtual void Stop();

    virtual void SetCommandWorker(CommandWorker* worker) { worker_ = worker; }
    virtual void SetDisplayName(const std::string& name);
    // Every request and answer goes to this proxy from then on; it cannot be cleared.
    virtual void SetOutboundProxy(const std::string& host, int32_t port);

    // --- Accounts ---
    //
    // An account named like one in the table leaves the table as it was.
    virtual void AddAccount(const std::string& name, const std::string& server_host,
                            int32_t server_port, const std::string& user_name,
                            const std::string& password, uint8_t register_flag,
                            const std::string& domain, const std::string& spare,
                            uint8_t early_media, const std::string& dial_in);
    // The same for an account with a SIP identity of its own.
    virtual void AddMainAccount(const std::string& name, const std::string& server_host,
                                int32_t server_port, const std::string& user_name,
                                const std::string& password, uint8_t register_flag,
                                const std::string& domain, const std::string& spare,
                                const std::string& identity, uint8_t early_media,
                                const std::string& dial_in);
    void UpdateAccount(const std::string& name, const std::string& user_name,
                       const std::string& password, bool register_flag);
    // Removes the account and ends its transactions: calls are ended, registrations forgotten.
    // An account that was registered or registering is unregistered (Expires 0).
    void RemoveAccount(const std::string& name);
    // 0 not registered, 1 registering, 2 registered; -1 for an unknown account.
    int32_t RegistrationState(const std::string& name);

    // --- Registration ---

    // Registers the account when it wants to be registered, and reports the start (state 1).
    void RegisterAccount(const std::string& name);
    // The same for every account that wants to be registered.
    void RegisterAll();
    // Refreshes a registered account at once; nothing is reported.
    virtual void Reregister(const std::string& name);
    // A registration's end: success 1 with the lifetime granted and the address that answered,
    // or 0.
    void OnRegistrationResult(const std::string& name, int32_t success, int32_t granted_seconds,
                              const std::string& answered_from);

    // --- Calls ---
    //
    // Calls are known by the Call-ID PlaceCall gives them or the provider's INVITE carries.

    // Calls the dial text through the named account, which must be registered, with our media
    // at the public media port. False, sending nothing, without such an account or with a dial
    // text that is no plain SIP user part.
    bool PlaceCall(const std::string& account, int32_t media_port, const std::string& dial,
                   std::string& call_id);
    // Ends the call from our side, when the named account still exists.
    void HangUp(const std::string& account, const std::string& call_id);
    // Cancels our INVITE; the call ends when its 487 arrives.
    void CancelCall(const std::string& call_id);
    // Answers a call from the provider with our SDP for the media port. The 200 is sent again
    // until its ACK comes; without one the call is ended with BYE after 64 x T1.
    void AnswerCall(const std::string& call_id, int32_t media_port);
    // Refuses a call from the provider with that final status: 603 when the user declines, 480
    // when the program cannot take calls yet.
    void DeclineCall(const std::string& call_id, int32_t status = 603);

    // --- Keep-alives and sending ---

    // One zero byte from the SIP port to the outbound proxy, or else to every account's server.
    virtual void SendPinholeKeepAlives();
    void SendPinhole(const std::string& host, int32_t port);
    // The text as one datagram from the SIP port, to the outbound proxy when one is set. False
    // for a text longer than kRawTextLimit, or before Start.
    bool SendRawText(const std::string& text, const std::string& host, int32_t port);

    // --- For the transactions ---

    std::shared_ptr<UAT> FindTransaction(const std::string& call_id);
    void RemoveTransaction(const std::string& call_id);
    // Adds User-Agent and Allow and queues the message for the target, or for the outbound
    // proxy when one is set.
    void Send(std::unique_ptr<SipMessage> message, const SipTarget& target);
    // An answer to a received request goes back where the request came from.
    void SendAnswer(std::unique_ptr<SipMessage> response, const SipMessage& request,
                    const SipAccount& account);
    void Post(std::unique_ptr<CoreCommand> command);

    // The CSeq number of the next request that starts something; one counter for all.
    uint32_t NextSequence() { return static_cast<uint32_t>(next_sequence_.fetch_add(1)); }
    const std::string& PublicAddress() const { return public_address_; }
    int32_t PublicPort() const { return public_port_; }
    int32_t LocalPort() const { return local_port_; }
    const std::string& InstanceId() const { return instance_id_; }
    std::string DisplayName();
    int32_t RegisterExpires() const { return timings_.register_expires_s; }
    const SipTimers& Timers() const { return timers_; }
    // The address and port our Vias name.
    SipViaAddress Via() const { return {public_address_, public_port_}; }

protected:
    void Run() override;

private:
    void Handle(const SipMessage& message);
    // A new INVITE from the provider: a call for the account it names. One from any other
    // address is dropped unanswered.
    void AcceptIncomingCall(const SipMessage& invite);
    void RunTransactionTimers();
    // With the account lock held.
    void StartRegistration(SipAccount& account, bool report);
    void RegisterDueAccounts();
    void Add(const std::shared_ptr<UAT>& transaction);
    std::optional<SipTarget> OutboundProxy();
    // Takes every transaction off the list, or those of one account.
    std::list<std::shared_ptr<UAT>> TakeTransactions(const std::string* account);

    SipTimers timers_;
    ProviderTimings timings_;
    std::string local_address_;
    std::string public_address_;
    int32_t local_port_ = -1;
    int32_t public_port_ = -1;
    std::string instance_id_;
    std::string dns_servers_;
    platform::UniqueFd handed_socket_;

    std::mutex settings_mutex_;  // guards the display name and the outbound proxy
    std::string display_name_;
    std::optional<SipTarget> proxy_;

    // Used without the lock by the agent's thread; senders on other threads take it, so that
    // Stop cannot close the stack under them.
    std::mutex stack_mutex_;
    std::unique_ptr<SipStack> stack_;
    SipRewriter rewriter_;
    std::atomic<CommandWorker*> worker_{nullptr};

    qLock account_lock_;
    std::map<std::string, SipAccount> accounts_;
    qLock transaction_lock_;
    std::list<std::shared_ptr<UAT>> transactions_;
    std::atomic<int32_t> next_sequence_{1};
};

}  // namespace torvex
