#pragma once

#include <deque>
#include <functional>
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

// Reads a follow-up family's element into the command its owner runs; null drops the element.
using PeerFollowUpMaker =
    std::function<std::unique_ptr<PeerFollowUpCommand>(const PeerElement& element)>;

// The families a peer document may hold: the reader's own (chat lines, calls, pictures, the
// video's end, group chat) and the follow-ups that the features owning them add, each with the
// maker of its command. The features add theirs before the first document is read; the table is
// not changed while documents are read.
class PeerFamilyTable {
public:
    // Adds a follow-up family, whose name and claim field must outlive the table (the owner's
    // constants). False, adding nothing, for a name the table already has.
    bool AddFollowUp(std::string_view name, PeerSenderClaim claim, std::string_view claim_field,
                     PeerFollowUpMaker maker);

    // The family of that element name (exact), or null for a name no family has.
    const PeerFamily* Find(std::string_view name) const;

    // The command that a follow-up family's element becomes, or null for a family that is not a
    // follow-up of this table.
    std::unique_ptr<PeerFollowUpCommand> MakeFollowUp(const PeerFamily& family,
                                                      const PeerElement& element) const;

private:
    struct FollowUp {
        PeerFamily family;
        PeerFollowUpMaker maker;
    };

    // Few enough to be searched in order; a deque, so that a family found stays where it is.
    std::deque<FollowUp> follow_ups_;
};

}  // namespace torvex
