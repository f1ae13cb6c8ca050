/*
 * Sorts the element names of a peer document into routes, each with the field that names its
 * writer. A look-up tries the fixed families first and then the follow-ups in the order they were
 * added. Find returns a pointer into one of these two stores, and MakeFollowUp needs that same
 * pointer back to pick the maker.
 */
#include "presence/peer_families.h"

#include <array>
#include <utility>

namespace torvex {
namespace {

using Route = PeerFamilyRoute;
using Claim = PeerSenderClaim;

// The reader's own, in the order in which the names are tested.
constexpr std::array<PeerFamily, 9> kOwnFamilies = {{
    {"IM", Route::kChatLine, Claim::kLogin, "LoginID"},
    {"INVITE_CALL", Route::kCall, Claim::kLogin, "WHO"},
    {"ANSWER_CALL", Route::kCall, Claim::kNone, ""},
    {"END_CALL", Route::kCall, Claim::kNone, ""},
    {"REJECT_CALL", Route::kCall, Claim::kNone, ""},
    {"SetCustomPic", Route::kPicture, Claim::kAid, "AID"},
    {"DelCustomPic", Route::kPicture, Claim::kAid, "AID"},
    {"VideoEnd", Route::kVideoEnd, Claim::kAid, "AID"},
    // Who a group-chat message claims to come from depends on its type.
    {"MultiIM", Route::kGroupChat, Claim::kNone, ""},
}};

}  // namespace

bool PeerFamilyTable::AddFollowUp(std::string_view name, PeerSenderClaim claim,
                                  std::string_view claim_field, PeerFollowUpMaker maker) {
    // Find searches both stores, so a follow-up can neither shadow a fixed family nor be added
    // twice: adding IM returns false.
    if (name.empty() || !maker || Find(name) != nullptr) {
        return false;
    }
    follow_ups_.push_back({{name, Route::kFollowUp, claim, claim_field}, std::move(maker)});
    return true;
}

const PeerFamily* PeerFamilyTable::Find(std::string_view name) const {
    for (const PeerFamily& family : kOwnFamilies) {
        if (family.name == name) {
            return &family;
        }
    }
    for (const FollowUp& follow_up : follow_ups_) {
        if (follow_up.family.name == name) {
            return &follow_up.family;
        }
    }
    return nullptr;
}

std::unique_ptr<PeerFollowUpCommand> PeerFamilyTable::MakeFollowUp(
    const PeerFamily& family, const PeerElement& element) const {
    for (const FollowUp& follow_up : follow_ups_) {
        // Compares addresses, not names, so a copy of a family or a fixed one gives null.
        if (&follow_up.family == &family) {
            return follow_up.maker(element);
        }
    }
    return nullptr;
}

}  // namespace torvex
