#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"

// The peer message that tells the peer of a call between users that the user holds the call, or
// takes it back ("HOLD_CALL": the call's key, and Held 1 or 0), and the command an arriving one
// becomes. The hub checks that no other code of the program takes the command's number.
namespace torvex {

inline constexpr uint32_t CMD_PEER_HOLDS_CALL = 152;

inline constexpr std::array kCallHoldCommandCodes{CMD_PEER_HOLDS_CALL};

class PeerHoldsCallCommand : public PeerFollowUpCommand {
public:
    PeerHoldsCallCommand() : PeerFollowUpCommand(CMD_PEER_HOLDS_CALL) {}

    std::string key;
    bool held = false;
};

std::string WriteHoldCall(const std::string& key, bool held);

// Adds the family to the peer reader: it acts only on a call with the contact who sent it.
void AddCallHoldPeerFamily(PeerFamilyTable& families);

}  // namespace torvex
