#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/foundation/q_lock.h"
#include "im/im_network_slot.h"

namespace torvex {

// The other IM networks of a session, one slot for each network type, from sign-in to the reset.
// The IM-network lock, which the design names, guards the slots: the user interface, the worker
// and the plug-in threads share them, so any thread may call these. The table takes no other lock
// while it holds its own.
class ImNetworkTable {
public:
    ImNetworkTable() = default;

    ImNetworkTable(const ImNetworkTable&) = delete;
    ImNetworkTable& operator=(const ImNetworkTable&) = delete;

    // Creates the slots of the network types 1 to 4, each without a login.
    void Start();
    // Removes every slot.
    void Stop();

    qLock& Lock() { return lock_; }

    // The user's login on that network, as the sign-in answer gave it; a type without a slot
    // gets one.
    void SetLogin(int32_t type, const std::string& login);
    // Empty for a type without a slot.
    std::string Login(int32_t type);
    // Stops the accounts' delivering to the session.
    void DetachAccounts();

private:
    qLock lock_;
    std::map<int32_t, ImNetworkSlot> slots_;
};

}  // namespace torvex
