#pragma once

#include <cstdint>
#include <string>

#include "commands/core_command.h"

// What the peer-message reader hands to the features that own the follow-up families (file
// transfer, desktop sharing, whiteboard, video): each feature's commands derive from
// PeerFollowUpCommand and live with the feature. Each is a plain carrier: its fields are the
// family's field elements; the owner's handler gives them meaning.
namespace torvex {

// The request types under which the reader reports its outcomes through the result callback.
inline constexpr int32_t kReportVideoOpen = 66;
inline constexpr int32_t kReportVideoClose = 67;
inline constexpr int32_t kReportVideoUpdate = 68;
// The code of kReportVideoUpdate when the peer accepted the session.
inline constexpr int32_t kVideoAcceptedCode = 900;
inline constexpr int32_t kReportPeerPictureChanged = 71;

// What every follow-up carries besides its fields: the contact who sent the document, so that
// the owner can make sure a message about one of its sessions comes from that session's peer.
class PeerFollowUpCommand : public CoreCommand {
public:
    using CoreCommand::CoreCommand;

    std::string sender_cid;
};

}  // namespace torvex
