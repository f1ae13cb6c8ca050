#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace torvex {

class ImAccount;

// IM networks have the types 1 to 4.
inline constexpr int32_t kFirstImNetwork = 1;
inline constexpr int32_t kLastImNetwork = 4;

// The states of a network's slot.
inline constexpr int32_t IMSLOT_CREATED = 0;  // never signed in since the session began
inline constexpr int32_t IMSLOT_SIGNED_OUT = 1;
inline constexpr int32_t IMSLOT_SIGNING_IN = 2;
inline constexpr int32_t IMSLOT_SIGNED_IN = 3;
inline constexpr int32_t IMSLOT_SIGNING_OUT = 4;

// One other IM network of the session, guarded by the IM-network lock.
struct ImNetworkSlot {
    int32_t type = 0;
    int32_t state = IMSLOT_CREATED;
    // From a sign-in whose plug-in loaded until the network signs out or the session ends.
    std::shared_ptr<ImAccount> account;
    // What the service gave for this network at sign-in: "|"-separated fields, of which
    // "SN=", "SP=" and "ASN=" name the server, its port and the authentication server.
    std::string server_parameters;
    std::string login;  // what the user signed in with
    std::string password;
    bool remember = false;
};

}  // namespace torvex
