#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The states of the one video session.
inline constexpr int32_t VIDEO_IDLE = 0;
inline constexpr int32_t VIDEO_PENDING = 1;
inline constexpr int32_t VIDEO_ACTIVE = 2;

// The one video session the user takes part in: where this side receives, what it told the peer,
// where the peer receives, and the keys of the two streams. Every field has its reset value at
// first.
struct VideoSessionInfo {
    std::string local_ip;
    int32_t local_port = -1;
    std::string advertised_ip;
    int32_t advertised_port = -1;
    std::string remote_ip;
    int32_t remote_port = -1;
    int32_t state = VIDEO_IDLE;
    std::string peer_cid;
    std::string send_key;     // of the stream this side sends
    std::string receive_key;  // of the stream this side receives
    int32_t peer_path = 0;    // 0, PEER_PATH_PRIVATE or PEER_PATH_PUBLIC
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
