#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "presence/peer_events.h"
#include "shell/conversation_frame.h"

namespace torvex {

// The window of a one-to-one or group chat with contacts of the program's own network, with its
// view's operations that the window manager uses.
class IMFrame : public ConversationFrame {
public:
    // A one-to-one conversation: its key and the contact's CID.
    virtual void SetConversation(const std::string& key, const std::string& peer_id) = 0;
    // A group conversation, hosted here (the user started it) or not; peer_id is the inviter's
    // CID, empty when hosted here or when the inviter is not a contact.
    virtual void SetGroupConversation(bool hosted_here, const std::string& key,
                                      const std::string& second_key,
                                      const std::string& peer_id) = 0;
    // The invited contacts of a conversation started here, by AID.
    virtual void SetParticipants(const std::vector<std::string>& aids) = 0;
    // The participants an invitation named.
    virtual void SetInvitedParticipants(
        const std::map<std::string, ShortStringPair>& participants) = 0;
    virtual void PostRebuild() = 0;
    virtual void PostIncomingText(const std::string& text, int32_t kind) = 0;
    virtual void RecheckParticipants() = 0;
    // Rebuilds when this is a group conversation or its peer has that CID.
    virtual void RefreshIfPeer(const std::string& cid) = 0;
    // reply: 1 accepted, 2 declined.
    virtual void OnParticipantReply(const std::string& participant, int32_t reply) = 0;
    virtual void SetParticipantStatus(const std::string& participant, uint16_t status) = 0;
    virtual void OnConferenceEnded() = 0;
    virtual void AppendGroupMessage(const std::string& sender, const std::string& text,
                                    int32_t sound_id) = 0;
    // Whether a group document of that kind (MultiIMEventKind) about that participant may act on
    // this conversation when it came from that contact: a guest hears only its host, and the
    // host hears a member only about that member itself.
    virtual bool AcceptsGroupDocument(int32_t kind, const GroupSender& from,
                                      const std::string& about) const = 0;
};

}  // namespace torvex
