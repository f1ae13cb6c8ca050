/*
 * Links the chat windows of the outside IM networks to the hub. ReadNetwork gathers what a window
 * displays into one snapshot, taken under lock, so the window can draw from it without holding any
 * lock. Everything sent goes to the network desk with the network's number and a contact or
 * conference id, and the rest concerns speech, sound, windows and web pages.
 */
#include "app/screen_cores/im_chat_window_core.h"

#include <mutex>

#include "core/app_core.h"
#include "im/im_account.h"
#include "platform/ui_toolkit.h"
#include "shell/window_manager.h"

namespace torvex {

ImChatWindowScreenCore::ImChatWindowScreenCore(AppCore& core, WindowManager& windows,
                                               platform::UiToolkit& toolkit)
    : core_(core), desks_(core.Subsystems()), windows_(windows), toolkit_(toolkit) {}

ImChatSnapshot ImChatWindowScreenCore::ReadNetwork(int32_t network, const std::string& contact_id,
                                                   const std::string& conference_id) {
    ImChatSnapshot snapshot;
    // Guards the slot and its account until the function returns, so the account cannot be
    // replaced while it is being read by code that honours this lock.
    std::lock_guard lock(desks_.im_networks.Lock());
    ImNetworkSlot* slot = desks_.im_networks.Slot(network);
    // An unknown network and one without an account both give the default snapshot, so the caller
    // sees empty fields and not an error.
    if (slot == nullptr || !slot->account) {
        return snapshot;
    }
    snapshot.login = slot->login;
    ImAccount& account = *slot->account;
    // Taken second, inside the networks lock, and released first. Other code that needs both locks
    // must keep this order, or two threads could wait for each other.
    std::lock_guard lists(account.ListLock());
    const ImAccountInfo info = account.Info();
    // The bound is the size of the source array, so snapshot.texts must have at least as many
    // places.
    for (size_t i = 0; i < std::size(info.texts); ++i) {
        snapshot.texts[i] = info.texts[i];
    }
    // The pointer leads into the account's list and is good only under the list lock, so the
    // fields are copied out here. An unknown contact leaves snapshot.contact as it was made.
    if (const ImContact* contact = account.FindContact(contact_id)) {
        snapshot.contact =
            ImChatContact{contact->id, contact->display_name, contact->status, contact->blocked};
    }
    // An empty id means a chat with one contact, which has no member list to fetch.
    if (!conference_id.empty()) {
        account.GetConferenceParticipants(conference_id, snapshot.members);
    }
    return snapshot;
}

Settings& ImChatWindowScreenCore::GetSettings() {
    return core_.GetSettings();
}

SpellChecker* ImChatWindowScreenCore::GetSpellChecker() {
    return core_.GetSpellChecker();
}

void ImChatWindowScreenCore::SendImNetworkMessage(int32_t network, const std::string& contact,
                                                  const std::string& text) {
    desks_.im_networks.SendMessage(network, contact, text);
}

void ImChatWindowScreenCore::SendImConferenceMessage(int32_t network, const std::string& conference,
                                                     const std::string& text) {
    desks_.im_networks.SendConferenceMessage(network, conference, text);
}

void ImChatWindowScreenCore::SendImTyping(int32_t network, const std::string& contact) {
    desks_.im_networks.SendTyping(network, contact);
}

void ImChatWindowScreenCore::SendImNudge(int32_t network, const std::string& contact) {
    desks_.im_networks.SendNudge(network, contact);
}

// The action number is passed through unchecked, so its meaning is settled between the window and
// the network desk.
void ImChatWindowScreenCore::ImConferenceAction(int32_t network, const std::string& conference,
                                                int32_t action) {
    desks_.im_networks.SendConferenceAction(network, conference, action);
}

void ImChatWindowScreenCore::PostSpeak(const std::string& text) {
    desks_.voice_commands.PostSpeak(text);
}

void ImChatWindowScreenCore::PlayImSound() {
    desks_.sounds.PlayImSound();
}

void ImChatWindowScreenCore::CloseServiceChat(const std::string& key) {
    windows_.CloseServiceChat(key);
}

void ImChatWindowScreenCore::OpenServicePage(const std::string& path) {
    // The core completes the path to a full page address before it is opened.
    toolkit_.GetOpener().Open(core_.WebSitePage(path));
}

}  // namespace torvex
