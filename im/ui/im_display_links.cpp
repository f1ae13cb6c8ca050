// The links of the network screen's contact list and the menus of its presence, groups and
// contacts.

#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "im/ui/im_display_screen.h"
#include "im/ui/im_network_presence.h"

namespace torvex {
namespace {

// Links on the contact list arrive as short strings: a three-character prefix with an id after it,
// or a fixed word. OnLink carries out a click, while HasLinkMenu and ShowLinkMenu serve the menus.
// Contact links hold the contact's id, then optionally a bar and the id of the group it is listed
// under. Contacts are looked up in a newly read snapshot, since the page may be older than the
// network's state. Each menu takes a life watch before it opens and checks it before touching the
// screen again.
constexpr int32_t kDeleteContactId = 10143;
constexpr int32_t kDeleteGroupId = 10144;

// The result points into the given snapshot, so it is good only while that snapshot lives. Null
// when no contact has the id.
const ImContact* FindContact(const ImNetworkSnapshot& network, const std::string& id) {
    for (const ImContact& contact : network.contacts) {
        if (contact.id == id) {
            return &contact;
        }
    }
    return nullptr;
}

// Compares group ids, not the names shown to the user.
bool IsMember(const ImContact& contact, const std::string& group_id) {
    for (const std::string& each : contact.groups) {
        if (each == group_id) {
            return true;
        }
    }
    return false;
}

// The empty braces are the list of nested entries, which only Move Contact fills later.
platform::MenuItem Item(const char* label, uint32_t command, bool enabled = true) {
    return platform::MenuItem{label, command, {}, enabled};
}

}  // namespace

// Returns true for every link it recognises, even if nothing came of it, such as a search the
// network can't do. False means the link is of another kind.
bool ImDisplayScreen::OnLink(const std::string& href) {
    if (href.starts_with("GR:")) {
        const std::string group_id = href.substr(3);
        // A toggle: erase gives 0 when the group was not collapsed, and only then is it added.
        // Clicking "GR:7" twice adds "7" and takes it out again.
        if (!collapsed_groups_.erase(group_id)) {
            collapsed_groups_.insert(group_id);
        }
        Render();
    } else if (href == "SIGNOUT") {
        // Any open form is dropped and the network's chats are closed before the sign-out itself
        // is asked for.
        form_mode_ = IM_FORM_NONE;
        core_.CloseChatsOfNetwork(network_type_);
        core_.SignOut(network_type_);
        Render();
    } else if (href.starts_with("CT:")) {
        const std::string link = href.substr(3);
        // Only the contact matters here, so "CT:ann|5" opens a chat with "ann". Without a bar,
        // find gives npos and substr keeps the whole text.
        OpenChatWith(link.substr(0, link.find('|')));
    } else if (href == "SEARCH") {
        if (core_.CanSearch(network_type_)) {
            core_.OpenSearch(network_type_);
        }
    } else if (href.starts_with("AC:")) {
        core_.Authorize(network_type_, href.substr(3));
        Render();
    } else if (href.starts_with("RJ:")) {
        core_.Deny(network_type_, href.substr(3));
        Render();
    } else {
        return false;
    }
    return true;
}

// Yahoo and AOL take messages for offline contacts; MSN and Google Talk reach online ones only.
// A blocked contact gets no chat.
void ImDisplayScreen::OpenChatWith(const std::string& id) {
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    if (!network || !network->has_account) {
        return;
    }
    const ImContact* contact = FindContact(*network, id);
    if (contact == nullptr || contact->blocked) {
        return;
    }
    if (TakesOfflineMessages(network_type_) || IsOnlineForChat(network_type_, contact->status)) {
        core_.OpenChat(network_type_, id);
    }
}

// Must name the same prefixes as ShowLinkMenu, or a link would promise a menu that never opens.
bool ImDisplayScreen::HasLinkMenu(const std::string& href) {
    return href.starts_with("STATUS") || href.starts_with("GR:") || href.starts_with("CT:");
}

void ImDisplayScreen::ShowLinkMenu(const std::string& href, int x, int y, BaseView* /*view*/) {
    if (href.starts_with("STATUS")) {
        ShowStatusMenu(x, y);
    } else if (href.starts_with("GR:")) {
        ShowGroupMenu(href.substr(3), x, y);
    } else if (href.starts_with("CT:")) {
        ShowContactMenu(href.substr(3), x, y);
    }
}

void ImDisplayScreen::ShowStatusMenu(int x, int y) {
    const std::vector<ImStatusChoice> choices = ImStatusChoices(network_type_);
    std::vector<platform::MenuItem> items;
    for (std::size_t n = 0; n < choices.size(); ++n) {
        // The command is the choice's position counted from IMMC_FIRST. The third choice has n =
        // 2, and taking IMMC_FIRST off the answer gives index 2 again.
        items.push_back(Item(choices[n].words, IMMC_FIRST + static_cast<uint32_t>(n)));
    }
    // The menu's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    // The watch is asked first, since network_type_ and core_ go with the screen. An answer
    // outside the range of choices changes nothing.
    if (!watch.Gone() && chosen >= IMMC_FIRST && chosen < IMMC_FIRST + choices.size()) {
        core_.SetStatus(network_type_, choices[chosen - IMMC_FIRST].status);
    }
}

void ImDisplayScreen::ShowGroupMenu(const std::string& group_id, int x, int y) {
    const std::string name = GroupName(group_id);
    const bool yahoo = network_type_ == IMNET_YAHOO;
    // Yahoo groups can't be deleted here, and for them the core isn't even asked. On other
    // networks the group must be empty, which is looked up by name, not id.
    const bool deletable = !yahoo && core_.IsGroupEmpty(network_type_, name);
    const std::vector<platform::MenuItem> items = {
        Item("Add Group", IMMC_FIRST, !yahoo),
        Item("Delete Group", IMMC_SECOND, deletable),
        Item("Rename Group", IMMC_THIRD),
    };
    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    if (watch.Gone()) {
        return;
    }
    switch (chosen) {
        case IMMC_FIRST:
            OpenForm(IM_FORM_ADD_GROUP, "addgroup");
            break;
        case IMMC_SECOND:
            if (AskYesNo(GetString(kDeleteGroupId, name)) == platform::kAnswerYes) {
                core_.DeleteGroup(network_type_, name);
            }
            break;
        case IMMC_THIRD:
            // Keeps the id rather than the name, and is set before the rename form opens.
            renamed_group_ = group_id;
            OpenForm(IM_FORM_RENAME_GROUP, "renamegroup");
            break;
        default:
            break;
    }
}

void ImDisplayScreen::ShowContactMenu(const std::string& link, int x, int y) {
    const std::size_t bar = link.find('|');
    const std::string id = link.substr(0, bar);
    // Empty when the link names no group, which turns off Remove From Group below.
    const std::string group_id = bar == std::string::npos ? "" : link.substr(bar + 1);
    const std::optional<ImNetworkSnapshot> network = core_.ReadNetwork(network_type_);
    // The contact may have gone since the page was drawn, or the network may give no snapshot.
    // Either way there is no menu.
    const ImContact* contact = network ? FindContact(*network, id) : nullptr;
    if (contact == nullptr) {
        return;
    }
    const bool online = IsOnlineForChat(network_type_, contact->status);
    const bool msn = network_type_ == IMNET_MSN;
    std::vector<platform::MenuItem> items;
    // Where offline messages are taken, the entry is always enabled and only its words follow the
    // contact's state. Elsewhere the words stay and the entry is disabled for an offline contact.
    if (TakesOfflineMessages(network_type_)) {
        items.push_back(Item(online ? "Send Instant Message" : "Send Offline Message", IMMC_FIRST));
    } else {
        items.push_back(Item("Send Instant Message", IMMC_FIRST, online));
    }
    items.push_back(platform::MenuItem{});
    items.push_back(Item("Add Contact", IMMC_SECOND));
    items.push_back(Item("Delete Contact", IMMC_THIRD));
    // Blocking is offered on MSN only, and at most one of these two entries is enabled.
    items.push_back(Item("Block Contact", IMMC_BLOCK, msn && !contact->blocked));
    items.push_back(Item("Unblock Contact", IMMC_UNBLOCK, msn && contact->blocked));
    items.push_back(Item("Remove From Group", IMMC_REMOVE_FROM_GROUP, !group_id.empty()));
    std::vector<std::string> targets;
    platform::MenuItem move = Item("Move Contact", IMMC_MOVE_NOWHERE, false);
    for (const ImGroup& group : network->groups) {
        // Groups the contact is already in are left out, so commands are numbered by targets, not
        // by groups. With groups A, B and C and a contact in B, A gets IMMC_MOVE_FIRST and C gets
        // IMMC_MOVE_FIRST + 1.
        if (!IsMember(*contact, group.id)) {
            move.items.push_back(
                Item(group.name.c_str(), IMMC_MOVE_FIRST + static_cast<uint32_t>(targets.size())));
            targets.push_back(group.id);
        }
    }
    // With at least one target the entry becomes the parent of a submenu and gives up its own
    // command. Without any it stays a disabled plain entry.
    if (!targets.empty()) {
        move.command = 0;
        move.enabled = true;
    }
    items.push_back(std::move(move));

    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    if (watch.Gone()) {
        return;
    }
    switch (chosen) {
        case IMMC_FIRST:
            core_.OpenChat(network_type_, id);
            break;
        case IMMC_SECOND:
            OpenForm(IM_FORM_ADD_CONTACT, "addcontact");
            break;
        case IMMC_THIRD:
            if (AskYesNo(GetString(kDeleteContactId, id)) == platform::kAnswerYes) {
                core_.DeleteContact(network_type_, id);
            }
            break;
        case IMMC_BLOCK:
        case IMMC_UNBLOCK:
            // Both entries share one call, where 1 blocks and 0 unblocks.
            core_.BlockContact(network_type_, id, chosen == IMMC_BLOCK ? 1 : 0);
            break;
        case IMMC_REMOVE_FROM_GROUP:
            core_.RemoveFromGroup(network_type_, id, group_id);
            break;
        default:
            // The first test keeps the unsigned subtraction from wrapping round, and the second
            // keeps the index inside targets. With two targets, IMMC_MOVE_FIRST + 1 picks
            // targets[1] and IMMC_MOVE_FIRST + 2 does nothing.
            if (chosen >= IMMC_MOVE_FIRST && chosen - IMMC_MOVE_FIRST < targets.size()) {
                core_.MoveContact(network_type_, id, group_id, targets[chosen - IMMC_MOVE_FIRST]);
            }
            break;
    }
}

}  // namespace torvex
