/*
 * Declares the adapter that implements the chat UI's interface on top of the hub, the window
 * manager and the UI toolkit. The chat windows see only the interface, which keeps them free of
 * those classes. The object has no state beyond its references, so one instance can serve several
 * chat windows, each naming itself by the keys and ids it passes.
 */
#pragma once

#include <string>

#include "core/subsystem_refs.h"
#include "im/ui/chat_window_core.h"

namespace torvex {

// Only references to these are used below, so the full headers stay out of this one.
class AppCore;
class WindowManager;
namespace platform {
class UiToolkit;
}

// The chat windows' view of the hub and of the window manager.
class ChatWindowScreenCore : public ChatWindowCore {
public:
    // All must outlive this.
    ChatWindowScreenCore(AppCore& core, WindowManager& windows, platform::UiToolkit& toolkit);

    ContactBook::Reader ReadContacts() override;
    // Returns a reference into the core, valid no longer than the core's profile is.
    const AccountProfile& OwnProfile() override;
    bool IsHidden() override;
    Settings& GetSettings() override;
    // A pointer and not a reference, unlike the settings above, so check it before use.
    SpellChecker* GetSpellChecker() override;

    void SendIM(const std::string& cid, const std::string& line, int32_t sound_id) override;
    void SendMultiIMReply(const std::string& key, const std::string& cid, bool accept) override;
    void SendMultiIMStatus(const std::string& key, const std::string& participant_aid,
                           int32_t status, const std::string& target_aid) override;
    void SendMultiIMEnd(const std::string& key, const std::string& target_aid) override;
    void SendMultiIMData(const std::string& key, const std::string& cid, const std::string& line,
                         int32_t sound_id) override;
    void SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                             const std::string& writer_aid, const std::string& line,
                             int32_t sound_id) override;
    // The one text send here that reports a result.
    bool PostOfflineMessage(const std::string& cid, const std::string& line) override;
    void PostSpeak(const std::string& text) override;
    void PlayImSound() override;

    void CloseChatWindow(const std::string& window_key) override;
    void ShowScreen(const std::string& key) override;
    void OpenServicePage(const std::string& path) override;
    void OpenCallScreen(const std::string& cid) override;
    bool CanStartFileTransfer() override;
    void SendFileToContact(const std::string& path, const std::string& cid) override;
    bool IsVideoBusy() override;
    // The result tells whether the session was opened; CloseVideoSession is its counterpart.
    bool OpenVideoSession() override;
    void CloseVideoSession() override;
    void ShowVideoScreen(const std::string& cid) override;
    // aid may be empty, which opens the screen without a recipient; the text is delivered in both
    // cases.
    void ShowEmail(const std::string& aid, const std::string& text) override;

private:
    AppCore& core_;
    // Copied from the core at construction, so the subsystems are reached without asking the core
    // each time.
    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::UiToolkit& toolkit_;
};

}  // namespace torvex
