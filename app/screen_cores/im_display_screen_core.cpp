/*
 * Carries out what the IM network screens ask for. Account, contact and group requests go to the
 * IM-network subsystem, chats and screens go to the window manager, and stored credentials come
 * from the hub. Most methods are plain forwards whose results are passed back unchanged.
 * ReadNetwork and NetworkStates do more: they take the subsystem's lock themselves and return
 * copies, so the screens never handle a slot or its lock. OpenSearch also remembers a network for
 * the search window.
 */
#include "app/screen_cores/im_display_screen_core.h"

#include <mutex>

#include "core/app_core.h"
#include "im/im_account.h"
#include "platform/popup_menu.h"
#include "shell/window_manager.h"

namespace torvex {

ImDisplayScreenCore::ImDisplayScreenCore(AppCore& core, WindowManager& windows,
                                         platform::PopupMenu& menu)
    : core_(core), desks_(core.Subsystems()), windows_(windows), menu_(menu) {}

// The IM-network lock, then the account's own: the order the plug-ins' reports keep.
std::optional<ImNetworkSnapshot> ImDisplayScreenCore::ReadNetwork(int32_t network) {
    // Kept until the method returns, because the slot pointer and the account reached through it
    // are used right to the end. The caller gets the snapshot by value and needs neither lock to
    // look at it.
    std::lock_guard lock(desks_.im_networks.Lock());
    const ImNetworkSlot* slot = desks_.im_networks.Slot(network);
    // A network without a slot gives no snapshot. That differs from a slot without an account,
    // which gives a snapshot with state and login filled in, has_account false and no invitations.
    if (slot == nullptr) {
        return std::nullopt;
    }
    ImNetworkSnapshot snapshot;
    snapshot.state = slot->state;
    snapshot.login = slot->login;
    snapshot.has_account = slot->account != nullptr;
    if (ImAccount* account = slot->account.get()) {
        snapshot.profile = account->Info();
        // Covers the groups, contacts and requests but not the profile, which is read just before.
        // It is released at the end of this block, before the network lock.
        std::lock_guard lists(account->ListLock());
        snapshot.groups = account->Groups();
        snapshot.contacts = account->Contacts();
        // Keeps just the sender of a request, in the account's order. Nothing is merged, so two
        // requests from one sender give two entries.
        for (const ImAuthRequest& request : account->AuthRequests()) {
            snapshot.invitations.push_back(request.from);
        }
    }
    return snapshot;
}

void ImDisplayScreenCore::LoadImCredentials(std::string_view code, std::string& login,
                                            std::string& password) {
    core_.LoadImCredentials(code, login, password);
}

bool ImDisplayScreenCore::SignIn(int32_t network, const std::string& login,
                                 const std::string& password, bool remember) {
    return desks_.im_networks.SignIn(network, login, password, remember);
}

std::string ImDisplayScreenCore::PluginFolder() {
    return ImPluginFolderIn(core_.ProgramFolder());
}

void ImDisplayScreenCore::SignOut(int32_t network) {
    desks_.im_networks.SignOut(network);
}

void ImDisplayScreenCore::SetStatus(int32_t network, int32_t status) {
    desks_.im_networks.SetStatus(network, status);
}

void ImDisplayScreenCore::Authorize(int32_t network, const std::string& id) {
    desks_.im_networks.Authorize(network, id);
}

void ImDisplayScreenCore::Deny(int32_t network, const std::string& id) {
    desks_.im_networks.Deny(network, id);
}

void ImDisplayScreenCore::DeleteContact(int32_t network, const std::string& id) {
    desks_.im_networks.DeleteContact(network, id);
}

void ImDisplayScreenCore::RemoveFromGroup(int32_t network, const std::string& id,
                                          const std::string& group_id) {
    desks_.im_networks.RemoveContactFromGroup(network, id, group_id);
}

void ImDisplayScreenCore::MoveContact(int32_t network, const std::string& id,
                                      const std::string& from_group, const std::string& to_group) {
    desks_.im_networks.MoveContact(network, id, from_group, to_group);
}

void ImDisplayScreenCore::BlockContact(int32_t network, const std::string& id, int32_t block) {
    desks_.im_networks.BlockContact(network, id, block);
}

bool ImDisplayScreenCore::IsGroupEmpty(int32_t network, const std::string& name) {
    return desks_.im_networks.IsGroupEmpty(network, name);
}

void ImDisplayScreenCore::DeleteGroup(int32_t network, const std::string& name) {
    desks_.im_networks.DeleteGroup(network, name);
}

bool ImDisplayScreenCore::AddGroup(int32_t network, const std::string& name) {
    return desks_.im_networks.AddGroup(network, name);
}

bool ImDisplayScreenCore::RenameGroup(int32_t network, const std::string& old_name,
                                      const std::string& new_name) {
    return desks_.im_networks.RenameGroup(network, old_name, new_name);
}

bool ImDisplayScreenCore::AddContact(int32_t network, const std::string& id,
                                     const std::string& group, int32_t& error) {
    // This layer neither clears nor sets error, so it holds whatever the subsystem wrote or,
    // failing that, the caller's earlier value.
    return desks_.im_networks.AddContact(network, id, group, error);
}

void ImDisplayScreenCore::OpenChat(int32_t network, const std::string& id) {
    windows_.OpenServiceChat(network, id);
}

void ImDisplayScreenCore::CloseChatsOfNetwork(int32_t network) {
    windows_.CloseServiceChatsOfNetwork(network);
}

bool ImDisplayScreenCore::CanSearch(int32_t network) {
    return desks_.im_networks.CanSearch(network);
}

void ImDisplayScreenCore::OpenSearch(int32_t network) {
    // Stored before the window is shown, so that a search screen asking SearchNetwork() while it
    // opens gets this network. In the other order it could read the previous one, or 0 the first
    // time.
    search_network_ = network;
    windows_.ShowScreen("IMSRCH", true);
}

void ImDisplayScreenCore::Search(int32_t network, const std::string& words) {
    desks_.im_networks.Search(network, words);
}

uint32_t ImDisplayScreenCore::TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                                        platform::ChildWindow* owner) {
    return menu_.Track(items, {x, y}, owner);
}

std::map<int32_t, int32_t> ImDisplayScreenCore::NetworkStates() {
    std::map<int32_t, int32_t> states;
    // One lock spans the whole loop, so no change made under it can fall between the reading of
    // two networks.
    std::lock_guard lock(desks_.im_networks.Lock());
    for (int32_t type = kFirstImNetwork; type <= kLastImNetwork; ++type) {
        // A type without a slot is left out of the map. Callers should look a key up with find(),
        // since operator[] would add the missing network with state 0.
        if (const ImNetworkSlot* slot = desks_.im_networks.Slot(type)) {
            states.emplace(type, slot->state);
        }
    }
    return states;
}

void ImDisplayScreenCore::SwitchMainPane(uint32_t previous_tab, uint32_t new_tab) {
    windows_.SwitchMainPane(previous_tab, new_tab);
}

}  // namespace torvex
