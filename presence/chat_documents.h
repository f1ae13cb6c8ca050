#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presence/peer_document.h"
#include "presence/peer_events.h"

// The chat families between users of the own network: IM for a line to one contact, MultiIM for
// everything about a group conversation.
namespace torvex {

// A participant's state in a group conversation.
inline constexpr int32_t kParticipantInvited = 0;
inline constexpr int32_t kParticipantAccepted = 1;
inline constexpr int32_t kParticipantLeft = 2;

// A line without a sound.
inline constexpr int32_t kNoSound = -1;

// One participant as an invitation document names it.
struct InvitedParticipant {
    std::string name;  // first name, a blank, last name
    std::string id;    // the account id
    int32_t state = kParticipantInvited;
};

// own_login is written in upper case.
std::string WriteIMDocument(const std::string& own_login, const std::string& line,
                            int32_t sound_id);

std::string WriteMultiIMInvite(const std::string& own_login, const std::string& key,
                               const std::string& participants_key,
                               const std::vector<InvitedParticipant>& participants);
std::string WriteMultiIMReply(const std::string& key, const std::string& own_aid, bool accept);
std::string WriteMultiIMStatus(const std::string& key, const std::string& participant_id,
                               int32_t state);
std::string WriteMultiIMEnd(const std::string& key);
std::string WriteMultiIMData(const std::string& key, const std::string& writer_aid,
                             const std::string& line, int32_t sound_id);

// The members' account ids sorted byte-wise and joined without separators.
std::string MakeParticipantsKey(std::vector<std::string> member_aids);

// The chat line of an IM element.
std::unique_ptr<IncomingIMEvent> ReadIM(const PeerElement& element);

// The event of a MultiIM element; null for a type that is none of the six. The receiving user's
// own entry never reaches the participant map.
std::unique_ptr<MultiIMEvent> ReadMultiIM(const PeerElement& element, const std::string& own_aid);

}  // namespace torvex
