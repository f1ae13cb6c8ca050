#pragma once

#include <array>
#include <cstdint>

// The video session's command code: the feature's own requests and the peer messages
// (calls/video_peer_messages.h) travel in one command. The hub checks that no other code of the
// program takes this number.
namespace torvex {

inline constexpr uint32_t CMD_SEND_VIDEO_MESSAGE = 65;

inline constexpr std::array kVideoCommandCodes{CMD_SEND_VIDEO_MESSAGE};

}  // namespace torvex
