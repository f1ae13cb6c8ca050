#pragma once

#include <array>
#include <cstdint>

// The file transfers' command codes: the user's files and answers, the scans, the engines' ends,
// and the commands their peer messages become (transfer/file_peer_messages.h). The hub checks
// that no other code of the program takes one of these numbers.
namespace torvex {

inline constexpr uint32_t CMD_OFFER_FILE = 74;
inline constexpr uint32_t CMD_FILE_OFFERED = 75;
inline constexpr uint32_t CMD_FILE_PEER_ADDRESS = 76;
inline constexpr uint32_t CMD_FILE_REJECTED = 77;
inline constexpr uint32_t CMD_CANCEL_FILE = 78;
inline constexpr uint32_t CMD_REJECT_FILE = 94;
inline constexpr uint32_t CMD_ACCEPT_FILE = 95;
inline constexpr uint32_t CMD_FILE_ACCEPTED = 96;
inline constexpr uint32_t CMD_FILE_TRANSFER_DONE = 97;
inline constexpr uint32_t CMD_FILE_COMPLETE = 98;
inline constexpr uint32_t CMD_FILE_TRANSFER_FAILED = 99;
inline constexpr uint32_t CMD_END_FILE_TRANSFERS = 103;
inline constexpr uint32_t CMD_SEND_FILE = 157;
inline constexpr uint32_t CMD_SCAN_RESULT = 158;

inline constexpr std::array kFileCommandCodes{
    CMD_OFFER_FILE,         CMD_FILE_OFFERED,  CMD_FILE_PEER_ADDRESS,    CMD_FILE_REJECTED,
    CMD_CANCEL_FILE,        CMD_REJECT_FILE,   CMD_ACCEPT_FILE,          CMD_FILE_ACCEPTED,
    CMD_FILE_TRANSFER_DONE, CMD_FILE_COMPLETE, CMD_FILE_TRANSFER_FAILED, CMD_END_FILE_TRANSFERS,
    CMD_SEND_FILE,          CMD_SCAN_RESULT,
};

}  // namespace torvex
