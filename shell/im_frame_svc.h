#pragma once

#include <cstdint>
#include <string>

#include "shell/conversation_frame.h"

namespace torvex {

// The window of a chat or conference with contacts of another IM network, with its view's
// operations that the window manager uses.
class IMFrameSvc : public ConversationFrame {
public:
    // The key the network's host gave the conversation, and the network (1 to 4).
    virtual void SetConversation(const std::string& key, int32_t network) = 0;
    virtual int32_t NetworkType() const = 0;
    // A conference under the key (which shows no typing notices), to which the contact inviter
    // invited the user; accepted: the user takes part already.
    virtual void SetConference(const std::string& inviter, bool accepted) = 0;
    virtual void PostRebuild() = 0;
    // text: the message as the transcript shows it; plain_text: as it is read aloud.
    virtual void PostIncomingMessage(const std::string& sender, const std::string& text,
                                     const std::string& plain_text) = 0;
    virtual void PostConferenceMessage(const std::string& sender, const std::string& text,
                                       const std::string& plain_text) = 0;
    virtual void PostJoinLeave(int32_t network, const std::string& name, int32_t change) = 0;
    virtual void ShowTypingNotice() = 0;
};

}  // namespace torvex
