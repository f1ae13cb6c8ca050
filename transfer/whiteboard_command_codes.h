#pragma once

#include <array>
#include <cstdint>

// The commands the whiteboard's peer messages become (transfer/whiteboard_peer_messages.h). The
// hub checks that no other code of the program takes one of these numbers.
namespace torvex {

inline constexpr uint32_t CMD_WB_REQUEST = 145;
inline constexpr uint32_t CMD_WB_REJECT = 146;
inline constexpr uint32_t CMD_WB_ACCEPT = 147;
inline constexpr uint32_t CMD_WB_DATA = 148;
inline constexpr uint32_t CMD_WB_REINVITE = 149;

inline constexpr std::array kWhiteboardCommandCodes{
    CMD_WB_REQUEST, CMD_WB_REJECT, CMD_WB_ACCEPT, CMD_WB_DATA, CMD_WB_REINVITE,
};

}  // namespace torvex
