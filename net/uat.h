#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/q_lock.h"

namespace torvex {

class ProxyUserAgent;
class SipMessage;

// One account at a telephone provider, as the provider agent keeps it.
struct SipAccount {
    std::string name;  // "PSTN" for the service's own account, else the provider account's id
    std::string server_host;
    std::string user_name;  // user part of the own address and the digest user name
    std::string password;
    int32_t server_port = 5060;
    bool register_flag = false;
    int32_t registration_state = 0;  // 0 not registered or failed, 1 registering, 2 registered
    std::string domain;              // host of the REGISTER's request address
    std::string spare;
    bool has_identity = false;
    std::string identity;  // stands for the user name in From, To and Contact when present
    bool early_media = false;
    std::string dial_in;  // display name of the REGISTER's From and To without identity

    // When the agent itself registers the account next: a refresh before the registration
    // expires, or a retry after a failure. time_point::max() while nothing is due.
    std::chrono::steady_clock::time_point next_attempt =
        std::chrono::steady_clock::time_point::max();
    int32_t retry_ms = 0;  // the last wait before a retry; 0 after a success
    // Where the account's last successful registration was answered from: the server's or the
    // outbound proxy's address as resolved. A new INVITE is taken only from there.
    std::string provider_address;

    // The user part of every address the account sends.
    const std::string& OwnUser() const { return has_identity ? identity : user_name; }
};

// Transaction kinds.
inline constexpr int32_t kUatRegister = 0;
inline constexpr int32_t kUatCall = 1;

// One exchange of the provider agent, known by its Call-ID: a registration or a call. The agent
// shares each transaction between its list and the thread that works with it.
//
// Locks are taken in one order: the agent's account lock, its transaction lock, then a
// transaction's own lock. While a transaction holds its own lock it takes none of the agent's:
// Process reports that it has ended, and the agent then takes it off its list and calls Finish.
class UAT {
public:
    // A new Call-ID; or, for a call the provider started, the Call-ID of its INVITE.
    UAT(ProxyUserAgent& agent, const SipAccount& account, int32_t kind, std::string call_id = {});
    virtual ~UAT() = default;

    UAT(const UAT&) = delete;
    UAT& operator=(const UAT&) = delete;

    const std::string& CallId() const { return call_id_; }
    const SipAccount& Account() const { return account_; }
    int32_t Kind() const { return kind_; }

    // Sends the first request.
    virtual void Begin() {}
    // Ends the transaction from outside; the caller then takes it off the agent's list.
    virtual void End() {}
    // A received message with this Call-ID, on the agent's thread. True when the transaction has
    // ended; the agent then drops it and calls Finish.
    virtual bool Process(const SipMessage& message) = 0;
    // After Process ended the transaction, with none of the transaction's locks held.
    virtual void Finish() {}
    // The transaction's own timers, on the agent's thread once a turn. True when the transaction
    // has ended; the agent then drops it and calls Finish.
    virtual bool Tick(std::chrono::steady_clock::time_point /*now*/) { return false; }

protected:
    ProxyUserAgent& agent_;
    const SipAccount account_;
    const int32_t kind_;
    const std::string call_id_;
    qLock lock_;
};

// True for a text that may stand as the user part of a SIP URI as it is: letters, digits and the
// unreserved marks of RFC 3261; never empty.
bool IsSipUserText(const std::string& text);
// True for a host name or dotted address: letters, digits, "-" and "."; never empty.
bool IsSipHostText(const std::string& text);
// A display name as a name-address writes it: quoted, with quotes and backslashes escaped, unless
// it is plain words.
std::string SipDisplayName(const std::string& name);

}  // namespace torvex
