#pragma once

#include <atomic>

#include "net/peer_uat.h"

namespace torvex {

// A NOTIFY to a peer. Its final answer is what tells a reachability probe whether the peer is
// there: 200 means reachable, anything else (the stack's own 408 when nothing came) unreachable.
class NotifyUAT : public PeerUAT {
public:
    using PeerUAT::PeerUAT;

    bool Begin() override;
    // A final answer reports the probe's result and ends the transaction.
    bool Process(const SipMessage& message) override;
    // Marks the transaction ended and takes it off the agent's list; the agent's last reference
    // goes with it, so the caller must hold one of its own.
    void End() override;

    bool Ended() const { return ended_; }

private:
    std::atomic<bool> ended_{false};
};

}  // namespace torvex
