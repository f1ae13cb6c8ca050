#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// IM networks have the types 1 to 4.
inline constexpr int32_t kFirstImNetwork = 1;
inline constexpr int32_t kLastImNetwork = 4;

// TODO(scaffold): one other IM network of the session (its plug-in and account). Its own issue
// replaces this; until then a slot holds only its network type.
struct ImNetworkSlot {
    int32_t type = 0;
    std::string login;  // the user's login there, as the sign-in answer gave it
};

}  // namespace torvex
