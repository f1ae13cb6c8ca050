#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// TODO(scaffold): the record of video sessions. Its own issue replaces it; the core's sign-in and
// reset only empty it.
struct VideoSessionState {
    std::string peer;
};

// A voice mail kept at the service.
struct VoicemailEntry {
    std::string id;
    std::string time;  // local time, "%m/%d/%Y %H:%M:%S"
    uint8_t heard = 0;
    std::string subject;
    std::string sender;  // the sender's account id
};

// Call-log types, which also pick the counter an entry counts in.
inline constexpr int32_t kCallOutgoing = 0;
inline constexpr int32_t kCallIncoming = 1;
inline constexpr int32_t kCallMissed = 2;

// One entry of the call log.
struct CallLogEntry {
    std::string time;  // local time, "%m/%d/%Y %H:%M:%S"
    int32_t type = kCallOutgoing;
    int32_t duration = 0;
    std::string who;
    std::string id;  // the service's id, the key to delete it by
};

}  // namespace torvex
