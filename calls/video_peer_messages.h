#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "calls/video_command_codes.h"
#include "foundation/contact_records.h"
#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"

// The video session's peer messages (VideoRequest, VideoAccept) and the command that carries
// them and the video feature's own requests to the video desk.
namespace torvex {

// The video feature's own requests (kinds 0 to 2) and the two video families that arrive
// (kind 3 a request, kind 4 an acceptance).
inline constexpr uint16_t kVideoSendRequest = 0;
inline constexpr uint16_t kVideoSendEnd = 1;
inline constexpr uint16_t kVideoSendAccept = 2;
inline constexpr uint16_t kVideoRequested = 3;
inline constexpr uint16_t kVideoAccepted = 4;

class VideoMessageCommand : public PeerFollowUpCommand {
public:
    VideoMessageCommand() : PeerFollowUpCommand(CMD_SEND_VIDEO_MESSAGE) {}

    std::string peer_cid;
    uint16_t kind = 0;
    std::unique_ptr<ContactRecord> contact;  // none when built
    int32_t peer_path = 0;
    std::string text;
    std::string aid;
    std::string ip;
    int32_t port = 0;
};

// Adds the video session's families to the peer reader; its end (VideoEnd) is the reader's own.
void AddVideoPeerFamilies(PeerFamilyTable& families);

}  // namespace torvex
