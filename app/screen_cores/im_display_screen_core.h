/*
 * Declares one object that serves three screen interfaces: the network screen, the tabs and the
 * search window. Sharing the object matters for searching, because OpenSearch records the chosen
 * network here and SearchNetwork hands it back later. Separate instances for the screens would
 * lose that link. The rest of its data is references to longer-lived parts of the program.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subsystem_refs.h"
#include "im/ui/im_display_screen.h"
#include "im/ui/im_search_screen.h"
#include "im/ui/im_tabs_screen.h"

namespace torvex {

class AppCore;
class WindowManager;
namespace platform {
class PopupMenu;
}

// The other IM networks' screens' view of the hub and of the window manager: the network screen
// of the main pane, the tabs beside it and the search window.
class ImDisplayScreenCore : public ImDisplayCore, public ImTabsCore, public ImSearchCore {
public:
    // All must outlive this.
    ImDisplayScreenCore(AppCore& core, WindowManager& windows, platform::PopupMenu& menu);

    // Takes the IM-network lock and then the account's list lock, so it must not be called with a
    // list lock already held: the reversed order could deadlock against a plug-in's report.
    std::optional<ImNetworkSnapshot> ReadNetwork(int32_t network) override;
    void LoadImCredentials(std::string_view code, std::string& login,
                           std::string& password) override;
    bool SignIn(int32_t network, const std::string& login, const std::string& password,
                bool remember) override;
    std::string PluginFolder() override;
    void SignOut(int32_t network) override;
    void SetStatus(int32_t network, int32_t status) override;
    void Authorize(int32_t network, const std::string& id) override;
    void Deny(int32_t network, const std::string& id) override;
    void DeleteContact(int32_t network, const std::string& id) override;
    void RemoveFromGroup(int32_t network, const std::string& id,
                         const std::string& group_id) override;
    void MoveContact(int32_t network, const std::string& id, const std::string& from_group,
                     const std::string& to_group) override;
    void BlockContact(int32_t network, const std::string& id, int32_t block) override;
    bool IsGroupEmpty(int32_t network, const std::string& name) override;
    void DeleteGroup(int32_t network, const std::string& name) override;
    bool AddGroup(int32_t network, const std::string& name) override;
    bool RenameGroup(int32_t network, const std::string& old_name,
                     const std::string& new_name) override;
    bool AddContact(int32_t network, const std::string& id, const std::string& group,
                    int32_t& error) override;
    void OpenChat(int32_t network, const std::string& id) override;
    void CloseChatsOfNetwork(int32_t network) override;
    bool CanSearch(int32_t network) override;
    void OpenSearch(int32_t network) override;
    void Search(int32_t network, const std::string& words) override;
    // Reads a plain integer without a lock, so calling this and OpenSearch from different threads
    // would need synchronisation by the callers.
    int32_t SearchNetwork() override { return search_network_; }
    uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                       platform::ChildWindow* owner) override;

    // The map is a copy made at the time of the call and doesn't follow later state changes; ask
    // again to refresh it.
    std::map<int32_t, int32_t> NetworkStates() override;
    void SwitchMainPane(uint32_t previous_tab, uint32_t new_tab) override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::PopupMenu& menu_;
    // The network last passed to OpenSearch, or 0 before the first call. SignOut and
    // CloseChatsOfNetwork leave it alone, so it can name a network that has since been signed out.
    int32_t search_network_ = 0;
};

}  // namespace torvex
