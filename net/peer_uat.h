#pragma once

#include <cstdint>
#include <string>

#include "foundation/make_uuid.h"
#include "foundation/q_lock.h"

namespace torvex {

class PeerUserAgent;
class SipMessage;

// Which of a contact's addresses a request between users goes to: the private one when both
// sides sit behind the same public address, the public one otherwise.
inline constexpr int32_t PEER_PATH_PRIVATE = 1;
inline constexpr int32_t PEER_PATH_PUBLIC = 2;

// Who sends one request between users to whom, on which addresses, with which body.
struct PeerRequestAddress {
    std::string from;  // the user's login, upper-cased
    std::string to;    // the contact's login, upper-cased
    std::string from_host;
    std::string from_port;  // decimal
    std::string to_host;
    std::string to_port;  // decimal
    std::string body;     // may be empty
};

// A request the peer user agent sent and whose answers it follows, known by its Call-ID.
// Begin runs on the sender's thread and Process on the agent's; the lock keeps an early answer
// waiting until the request is out.
class PeerUAT {
public:
    explicit PeerUAT(PeerUserAgent& owner) : owner_(owner) {
        char uuid[UuidGenerator::kTextSize];
        MakeUuid(uuid);
        call_id_ = uuid;
    }
    virtual ~PeerUAT() = default;

    PeerUAT(const PeerUAT&) = delete;
    PeerUAT& operator=(const PeerUAT&) = delete;

    const std::string& CallId() const { return call_id_; }
    void SetAddress(const PeerRequestAddress& address) { address_ = address; }

    // Sends the request; false when it could not be built from the addresses.
    virtual bool Begin() = 0;
    // A message with this transaction's Call-ID; true when it ended the transaction, which the
    // agent then drops.
    virtual bool Process(const SipMessage& message) = 0;
    // The transaction's end: it leaves the agent's list. Nothing here; subclasses that end
    // remove themselves.
    virtual void End() {}

protected:
    PeerUserAgent& owner_;
    std::string call_id_;
    qLock lock_;
    PeerRequestAddress address_;
};

}  // namespace torvex
