#pragma once

#include <cstdint>
#include <string>

#include "deskshare/share_command_codes.h"
#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"

// The desktop share's peer messages (DSREQUEST, DSSTOP, DSABORT, DSUPDATE, DSSTART) and the
// commands each becomes for the share desk.
namespace torvex {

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

// Adds the desktop share's families to the peer reader.
void AddSharePeerFamilies(PeerFamilyTable& families);

}  // namespace torvex
