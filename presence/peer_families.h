#pragma once

#include <memory>
#include <string_view>

#include "presence/peer_document.h"
#include "presence/peer_message_commands.h"

namespace torvex {

// Where a family of a peer message goes.
enum class PeerFamilyRoute {
    kChatLine,   // IM: an event for the chat window
    kCall,       // the call families: a direct call of the call code
    kPicture,    // SetCustomPic and DelCustomPic: stored by the reader itself
    kVideoEnd,   // the video session ends
    kGroupChat,  // MultiIM: an event for the group-chat window
    kFollowUp,   // a command queued for the feature that owns the family
};

// How a family names its writer, which must be the user who sent the request.
enum class PeerSenderClaim {
    kNone,   // the family names nobody; its owner checks that its session's peer sent it
    kLogin,  // a login id, compared in any case with the sender's login
    kAid,    // an account id, compared in any case with the sender's account id
};

struct PeerFamily {
    std::string_view name;
    PeerFamilyRoute route;
    PeerSenderClaim claim;
    std::string_view claim_field;
};

// The family of that element name (exact), or null for a name no family has.
const PeerFamily* FindPeerFamily(std::string_view name);

// The command that a follow-up family becomes, its fields read from the element; null for a
// family that is not a follow-up. A re-invitation to a whiteboard session this side does not
// know is a first invitation.
std::unique_ptr<PeerFollowUpCommand> MakeFollowUpCommand(const PeerFamily& family,
                                                         const PeerElement& element,
                                                         bool whiteboard_known);

}  // namespace torvex
