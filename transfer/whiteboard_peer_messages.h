#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"
#include "transfer/whiteboard_command_codes.h"

// The whiteboard's peer messages (WBREQUEST, WBREJECT, WBREINVITE, WBACCEPT, WBDATA) and the
// commands each becomes for the whiteboard table.
namespace torvex {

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

// Adds the whiteboard's families to the peer reader. A re-invitation to a session for which
// session_known says no is read as a first invitation.
void AddWhiteboardPeerFamilies(PeerFamilyTable& families,
                               std::function<bool(std::string_view key)> session_known);

}  // namespace torvex
