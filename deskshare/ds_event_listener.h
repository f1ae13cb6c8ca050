#pragma once

#include <cstdint>

namespace torvex {

// What the screen server reports to its listeners.
constexpr int32_t DS_SRV_EVT_LISTENING = 0;
constexpr int32_t DS_SRV_EVT_STOPPED_LISTENING = 1;
constexpr int32_t DS_SRV_EVT_CLIENT_REMOVED = 2;
constexpr int32_t DS_SRV_EVT_DISPLAY_UNSUPPORTED = 3;
constexpr int32_t DS_SRV_EVT_CLIENT_ADDED = 5;
constexpr int32_t DS_SRV_EVT_CLIENT_READY = 6;
constexpr int32_t DS_SRV_EVT_CLIENT_REFUSED = 7;
constexpr int32_t DS_SRV_EVT_CLIENT_CLOSING = 8;

// Receives the event codes of the screen server and of the viewer, on whatever thread they
// happen.
class DSEventListener {
public:
    virtual ~DSEventListener() = default;
    virtual void OnEvent(int32_t code) = 0;
};

}  // namespace torvex
