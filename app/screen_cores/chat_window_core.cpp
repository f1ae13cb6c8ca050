/*
 * Connects the chat windows to the hub and the desktop. Text goes out through the chat desk, or
 * through the service desk when it is an offline message; speech and sounds have desks of their
 * own. Windows, calls and the video session are left to the window manager, and web pages to the
 * toolkit's opener. Nothing is remembered between calls, so the windows must pass the contact,
 * conference key or window key each time.
 */
#include "app/screen_cores/chat_window_core.h"

#include "core/app_core.h"
#include "platform/ui_toolkit.h"
#include "shell/duplicate_string.h"
#include "shell/window_manager.h"

namespace torvex {

ChatWindowScreenCore::ChatWindowScreenCore(AppCore& core, WindowManager& windows,
                                           platform::UiToolkit& toolkit)
    : core_(core), desks_(core.Subsystems()), windows_(windows), toolkit_(toolkit) {}

ContactBook::Reader ChatWindowScreenCore::ReadContacts() {
    return desks_.contacts.Read();
}

// Hands out the core's own object and not a copy, so a caller that needs the values for later
// should copy them.
const AccountProfile& ChatWindowScreenCore::OwnProfile() {
    return core_.OwnProfile();
}

bool ChatWindowScreenCore::IsHidden() {
    return core_.IsHidden();
}

Settings& ChatWindowScreenCore::GetSettings() {
    return core_.GetSettings();
}

// The core's pointer is passed on unchecked and stays the core's property; the caller must be
// ready for null.
SpellChecker* ChatWindowScreenCore::GetSpellChecker() {
    return core_.GetSpellChecker();
}

void ChatWindowScreenCore::SendIM(const std::string& cid, const std::string& line,
                                  int32_t sound_id) {
    desks_.chat.SendIM(cid, line, sound_id);
}

// In the conference methods from here on, key names the conference and the ids name people within
// it.
void ChatWindowScreenCore::SendMultiIMReply(const std::string& key, const std::string& cid,
                                            bool accept) {
    desks_.chat.SendMultiIMReply(key, cid, accept);
}

void ChatWindowScreenCore::SendMultiIMStatus(const std::string& key,
                                             const std::string& participant_aid, int32_t status,
                                             const std::string& target_aid) {
    desks_.chat.SendMultiIMStatus(key, participant_aid, status, target_aid);
}

void ChatWindowScreenCore::SendMultiIMEnd(const std::string& key, const std::string& target_aid) {
    desks_.chat.SendMultiIMEnd(key, target_aid);
}

void ChatWindowScreenCore::SendMultiIMData(const std::string& key, const std::string& cid,
                                           const std::string& line, int32_t sound_id) {
    desks_.chat.SendMultiIMData(key, cid, line, sound_id);
}

// Differs from SendMultiIMData by naming the writer, so that a line can be sent on behalf of
// someone other than the sender.
void ChatWindowScreenCore::SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                                               const std::string& writer_aid,
                                               const std::string& line, int32_t sound_id) {
    desks_.chat.SendMultiIMDataFrom(key, cid, writer_aid, line, sound_id);
}

// Takes the service desk and not the chat desk, and reports the desk's answer, which the live
// sends above do not.
bool ChatWindowScreenCore::PostOfflineMessage(const std::string& cid, const std::string& line) {
    return desks_.service.PostOfflineMessage(cid, line);
}

void ChatWindowScreenCore::PostSpeak(const std::string& text) {
    desks_.voice_commands.PostSpeak(text);
}

void ChatWindowScreenCore::PlayImSound() {
    desks_.sounds.PlayImSound();
}

void ChatWindowScreenCore::CloseChatWindow(const std::string& window_key) {
    windows_.CloseChatWindow(window_key);
}

void ChatWindowScreenCore::ShowScreen(const std::string& key) {
    windows_.ShowScreen(key, true);
}

// The path is relative to the service's web site; the core turns it into the full page before the
// opener gets it.
void ChatWindowScreenCore::OpenServicePage(const std::string& path) {
    toolkit_.GetOpener().Open(core_.WebSitePage(path));
}

void ChatWindowScreenCore::OpenCallScreen(const std::string& cid) {
    windows_.ShowCallScreen(0, cid);
}

bool ChatWindowScreenCore::CanStartFileTransfer() {
    return desks_.transfers.CanStartFileTransfer();
}

void ChatWindowScreenCore::SendFileToContact(const std::string& path, const std::string& cid) {
    // The transfer desk takes a list of receivers, so the single contact is wrapped in a list of
    // one.
    desks_.transfers.SendFileToContacts(path, {cid});
}

bool ChatWindowScreenCore::IsVideoBusy() {
    return windows_.IsVideoBusy();
}

// The session belongs to the window manager and is not private to one chat window. A caller should
// look at the result before going on to show video.
bool ChatWindowScreenCore::OpenVideoSession() {
    return windows_.OpenVideoSession();
}

void ChatWindowScreenCore::CloseVideoSession() {
    windows_.CloseVideoSession();
}

void ChatWindowScreenCore::ShowVideoScreen(const std::string& cid) {
    windows_.ShowVideoScreen(cid, true);
}

void ChatWindowScreenCore::ShowEmail(const std::string& aid, const std::string& text) {
    // Without an account id there is no recipient to fill in, so the plain e-mail screen is shown;
    // otherwise the window manager opens it for that account.
    if (aid.empty()) {
        windows_.ShowScreen("EMAIL", true);
    } else {
        windows_.ShowEmail(aid);
    }
    // Sent after either branch, so the text follows the request to show the screen. The payload
    // gets a duplicate, because text is only borrowed from the caller.
    windows_.Notify("EMAILDATA", 0, 0, platform::Payload(DuplicateString(text)));
}

}  // namespace torvex
