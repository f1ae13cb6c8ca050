#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/commands/core_command.h"
#include "core/foundation/contact_records.h"

// The follow-up commands that an incoming peer message becomes for the features that own its
// families (file transfer, desktop sharing, whiteboard, video). Each is a plain carrier: its
// fields are the family's field elements; the owner's handler gives them meaning.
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

class FileOfferedCommand : public PeerFollowUpCommand {
public:
    FileOfferedCommand() : PeerFollowUpCommand(CMD_FILE_OFFERED) {}

    std::string login_id;
    std::string file;
    int32_t bytes = 0;
    std::string fid;
    std::string ip;
    int32_t port = 0;
    int32_t speed = 0;
    std::string key;
};

class FilePeerAddressCommand : public PeerFollowUpCommand {
public:
    FilePeerAddressCommand() : PeerFollowUpCommand(CMD_FILE_PEER_ADDRESS) {}

    std::string fid;
    std::string ip;
    int32_t port = 0;
    int32_t speed = 0;
};

// FILETREJECT, FILETACCEPT and FILETCOMPLETE carry only the transfer's id.
class FileIdCommand : public PeerFollowUpCommand {
public:
    explicit FileIdCommand(uint32_t type) : PeerFollowUpCommand(type) {}

    std::string fid;
};

class FileRejectedCommand : public FileIdCommand {
public:
    FileRejectedCommand() : FileIdCommand(CMD_FILE_REJECTED) {}
};

class FileAcceptedCommand : public FileIdCommand {
public:
    FileAcceptedCommand() : FileIdCommand(CMD_FILE_ACCEPTED) {}
};

class FileCompleteCommand : public FileIdCommand {
public:
    FileCompleteCommand() : FileIdCommand(CMD_FILE_COMPLETE) {}
};

class DesktopShareOfferCommand : public PeerFollowUpCommand {
public:
    DesktopShareOfferCommand() : PeerFollowUpCommand(CMD_DESKTOP_SHARE_OFFER) {}

    std::string login_id;
    std::string ip;
    int32_t port = 0;
    int32_t type = 0;
    std::string key;
};

// DSSTOP, DSABORT and DSSTART carry only the sender's login.
class DesktopShareLoginCommand : public PeerFollowUpCommand {
public:
    explicit DesktopShareLoginCommand(uint32_t type) : PeerFollowUpCommand(type) {}

    std::string login_id;
};

class DesktopShareStoppedCommand : public DesktopShareLoginCommand {
public:
    DesktopShareStoppedCommand() : DesktopShareLoginCommand(CMD_DESKTOP_SHARE_STOPPED) {}
};

class DesktopShareAbortedCommand : public DesktopShareLoginCommand {
public:
    DesktopShareAbortedCommand() : DesktopShareLoginCommand(CMD_DESKTOP_SHARE_ABORTED) {}
};

class DesktopShareStartedCommand : public DesktopShareLoginCommand {
public:
    DesktopShareStartedCommand() : DesktopShareLoginCommand(CMD_DESKTOP_SHARE_STARTED) {}
};

class DesktopShareUpdateCommand : public PeerFollowUpCommand {
public:
    DesktopShareUpdateCommand() : PeerFollowUpCommand(CMD_DESKTOP_SHARE_UPDATE) {}

    std::string login_id;
    std::string ip;
    int32_t port = 0;
};

// Every whiteboard message names its writer and the session's key.
class WBCommand : public PeerFollowUpCommand {
public:
    explicit WBCommand(uint32_t type) : PeerFollowUpCommand(type) {}

    std::string who;
    std::string key;
};

class WBRequestCommand : public WBCommand {
public:
    WBRequestCommand() : WBCommand(CMD_WB_REQUEST) {}
};

class WBRejectCommand : public WBCommand {
public:
    WBRejectCommand() : WBCommand(CMD_WB_REJECT) {}
};

class WBAcceptCommand : public WBCommand {
public:
    WBAcceptCommand() : WBCommand(CMD_WB_ACCEPT) {}
};

class WBReinviteCommand : public WBCommand {
public:
    WBReinviteCommand() : WBCommand(CMD_WB_REINVITE) {}
};

class WBDataCommand : public WBCommand {
public:
    WBDataCommand() : WBCommand(CMD_WB_DATA) {}

    std::string data;  // still base64, exactly as it arrived
    int32_t len = 0;
};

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

}  // namespace torvex
