#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The states of a whiteboard session.
inline constexpr int32_t kWBRequested = 1;  // this user invited the peer and waits
inline constexpr int32_t kWBActive = 2;     // both boards are live; data flows
inline constexpr int32_t kWBInvited = 3;    // the peer invited this user, who has not answered
inline constexpr int32_t kWBEnded = 4;      // the peer rejected or closed, or went away

// One whiteboard session, read and written under the whiteboard table's lock.
struct WBSession {
    std::string peer;  // the contact's CID
    int32_t state = 0;
};

}  // namespace torvex
