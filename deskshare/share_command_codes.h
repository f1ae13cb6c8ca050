#pragma once

#include <array>
#include <cstdint>

// The desktop share's command codes: the user's requests and the share's own reports, and the
// commands its peer messages become (deskshare/share_peer_messages.h). The hub checks that no
// other code of the program takes one of these numbers.
namespace torvex {

inline constexpr uint32_t CMD_REQUEST_DESKTOP_SHARE = 105;
inline constexpr uint32_t CMD_STOP_DESKTOP_SHARE = 106;
inline constexpr uint32_t CMD_DESKTOP_SHARE_OFFER = 107;
inline constexpr uint32_t CMD_DESKTOP_SHARE_STOPPED = 108;
inline constexpr uint32_t CMD_DESKTOP_SHARE_ABORTED = 109;
inline constexpr uint32_t CMD_DESKTOP_SHARE_UPDATE = 110;
inline constexpr uint32_t CMD_START_DESKTOP_SHARE = 111;
inline constexpr uint32_t CMD_DESKTOP_SHARE_STARTED = 112;
inline constexpr uint32_t CMD_DESKTOP_SHARE_EVENT = 113;
inline constexpr uint32_t CMD_DESKTOP_SHARE_CLOSED = 114;

inline constexpr std::array kShareCommandCodes{
    CMD_REQUEST_DESKTOP_SHARE, CMD_STOP_DESKTOP_SHARE,    CMD_DESKTOP_SHARE_OFFER,
    CMD_DESKTOP_SHARE_STOPPED, CMD_DESKTOP_SHARE_ABORTED, CMD_DESKTOP_SHARE_UPDATE,
    CMD_START_DESKTOP_SHARE,   CMD_DESKTOP_SHARE_STARTED, CMD_DESKTOP_SHARE_EVENT,
    CMD_DESKTOP_SHARE_CLOSED,
};

}  // namespace torvex
