#pragma once

#include <cstdint>
#include <string>

#include "presence/contact_book.h"
#include "service/account_profile.h"

namespace torvex {

class Settings;
class SpellChecker;

// What a chat window of the own network asks of the core and of the window manager. User-
// interface thread.
class ChatWindowCore {
public:
    virtual ~ChatWindowCore() = default;

    // The contact store for reading, with the contact lock held until the guard goes.
    [[nodiscard]] virtual ContactBook::Reader ReadContacts() = 0;
    virtual const AccountProfile& OwnProfile() = 0;
    // The user signed in Hidden or chose Hidden since.
    virtual bool IsHidden() = 0;
    virtual Settings& GetSettings() = 0;
    // The spell checker the core holds; null when it has none.
    virtual SpellChecker* GetSpellChecker() = 0;

    // The peer documents of a conversation.
    virtual void SendIM(const std::string& cid, const std::string& line, int32_t sound_id) = 0;
    virtual void SendMultiIMReply(const std::string& key, const std::string& cid, bool accept) = 0;
    virtual void SendMultiIMStatus(const std::string& key, const std::string& participant_aid,
                                   int32_t status, const std::string& target_aid) = 0;
    virtual void SendMultiIMEnd(const std::string& key, const std::string& target_aid) = 0;
    virtual void SendMultiIMData(const std::string& key, const std::string& cid,
                                 const std::string& line, int32_t sound_id) = 0;
    virtual void SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                                     const std::string& writer_aid, const std::string& line,
                                     int32_t sound_id) = 0;
    // A message kept by the service for a contact who is offline or cannot be reached; false
    // when the contact takes none (it is blocked, or online and reachable) or nothing was queued.
    virtual bool PostOfflineMessage(const std::string& cid, const std::string& line) = 0;

    // Reads the text aloud on the worker; nothing without a voice.
    virtual void PostSpeak(const std::string& text) = 0;
    virtual void PlayImSound() = 0;

    // The window manager: closes the conversation's window after the current message, shows a
    // screen, opens a web page of the service (a path below its site) or an address.
    virtual void CloseChatWindow(const std::string& window_key) = 0;
    virtual void ShowScreen(const std::string& key) = 0;
    virtual void OpenServicePage(const std::string& path) = 0;
    virtual void OpenCallScreen(const std::string& cid) = 0;
    virtual bool CanStartFileTransfer() = 0;
    virtual void SendFileToContact(const std::string& path, const std::string& cid) = 0;

    // The video session: whether one runs already (or a video mail holds the camera), the
    // camera opened for a new one and closed again, and the video window with the contact, as
    // the side that starts the session.
    virtual bool IsVideoBusy() = 0;
    virtual bool OpenVideoSession() = 0;
    virtual void CloseVideoSession() = 0;
    virtual void ShowVideoScreen(const std::string& cid) = 0;
    // The e-mail window, with the text as its message, to the contact of that account id (the
    // address the service mails to) when it is not empty.
    virtual void ShowEmail(const std::string& aid, const std::string& text) = 0;
};

}  // namespace torvex
