#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "presence/ui/main_view_screen.h"
#include "transfer/file_send_rule.h"

namespace torvex {
namespace {

constexpr int32_t kMoveContactId = 10238;
constexpr int32_t kHiddenCallId = 10104;
constexpr int32_t kCallsInProgressId = 10105;
constexpr int32_t kHiddenVideoId = 10106;
constexpr int32_t kNoCameraId = 10107;
constexpr int32_t kInVideoSessionId = 10275;
constexpr int32_t kHiddenFileId = 10268;
constexpr int32_t kMaxTransfersId = 10269;
constexpr int32_t kHiddenShareId = 10308;
constexpr int32_t kInShareId = 10309;
constexpr int32_t kShareFailedId = 10313;
constexpr int32_t kHiddenWhiteboardId = 10324;
constexpr int32_t kDeleteContactId = 10143;
constexpr int32_t kDeleteGroupId = 10144;
constexpr int32_t kRingToneTitleId = 10056;
constexpr int32_t kSendFileTitleId = 10271;

const platform::FileFilter kAudioFiles = {
    "Audio Files (*.aifc;*.aiff;*.flac;*.it;*.mod;*.mp3;*.ogg;*.s3m;*.wav;*.xm)",
    {"*.aifc", "*.aiff", "*.flac", "*.it", "*.mod", "*.mp3", "*.ogg", "*.s3m", "*.wav", "*.xm"}};

// The menu items' own ids and the commands they stand for.
struct MenuEntry {
    const char* label;
    uint32_t item;
    uint32_t command;
};
constexpr MenuEntry kGroupMenu[] = {
    {"Add Group", 32920, LMC_ADD_GROUP},
    {"Delete Group", 32921, LMC_DELETE_GROUP},
    {"Rename Group", 32922, LMC_RENAME_GROUP},
};
// By position; a null label is a separator.
constexpr MenuEntry kContactMenu[] = {
    {"Place a Call", 32923, LMC_CALL},
    {"Start Video Session", 32924, LMC_START_VIDEO},
    {"Send Online Message", 32925, LMC_SEND_IM},
    {"Send Offline Message", 32926, LMC_SEND_OFFLINE_IM},
    {"Send a File", 32946, LMC_SEND_FILE},
    {"Leave Voicemail", 32927, LMC_LEAVE_VOICEMAIL},
    {"Send SMS", 32928, LMC_SEND_SMS},
    {"Send Email", 32929, LMC_SEND_EMAIL},
    {nullptr, 0, 0},
    {"Add Contact", 32930, LMC_ADD_CONTACT},
    {"Delete Contact", 32931, LMC_DELETE_CONTACT},
    {"Move Contact", 32936, 0},
    {"Block Contact", 32932, LMC_BLOCK_CONTACT},
    {"Unblock Contact", 32933, LMC_UNBLOCK_CONTACT},
    {nullptr, 0, 0},
    {"Associate Ringtone", 32934, LMC_SET_RINGTONE},
    {"Cancel Ringtone", 32935, LMC_CANCEL_RINGTONE},
    {nullptr, 0, 0},
    {"View my Contact's Desktop", 32968, LMC_VIEW_DESKTOP},
    {"Start Whiteboard Session", 32978, LMC_START_WHITEBOARD},
};
constexpr size_t kMovePosition = 11;

// A separator is an entry with neither label nor command.
platform::MenuItem Item(const MenuEntry& entry, bool enabled) {
    if (entry.label == nullptr) {
        return platform::MenuItem{};
    }
    return platform::MenuItem{entry.label, entry.item, {}, enabled};
}

uint32_t CommandOfItem(uint32_t item) {
    for (const MenuEntry& entry : kContactMenu) {
        if (entry.item == item && entry.command != 0) {
            return entry.command;
        }
    }
    for (const MenuEntry& entry : kGroupMenu) {
        if (entry.item == item) {
            return entry.command;
        }
    }
    return item;
}

}  // namespace

bool MainViewScreen::HasLinkMenu(const std::string& href) {
    if (href.starts_with("GR:") || href.starts_with("CT:")) {
        return true;
    }
    return href.starts_with("LNUM") && !core_.RecentNumbers().empty();
}

void MainViewScreen::ShowLinkMenu(const std::string& href, int x, int y, BaseView* /*view*/) {
    if (href.starts_with("GR:")) {
        ShowGroupMenu(href.substr(3), x, y);
    } else if (href.starts_with("CT:")) {
        ShowContactMenu(href.substr(3), x, y);
    } else if (href.starts_with("LNUM")) {
        ShowRecentNumberMenu(x, y);
    }
}

void MainViewScreen::ShowRecentNumberMenu(int x, int y) {
    std::map<uint32_t, std::string> numbers;
    std::vector<platform::MenuItem> items;
    uint32_t id = LMC_RECENT_NUMBER_FIRST;
    for (const std::string& number : core_.RecentNumbers()) {
        items.push_back({number, id, {}, true});
        numbers.emplace(id++, number);
    }
    // The menu's loop may end the program, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const auto chosen = numbers.find(core_.TrackMenu(items, x, y, GetHostWindow()));
    if (watch.Gone() || chosen == numbers.end()) {
        return;
    }
    core_.ShowScreen("CALL");
    core_.Notify("CALLPSTN", 0, DuplicateString(chosen->second));
}

void MainViewScreen::ShowGroupMenu(const std::string& gid, int x, int y) {
    menu_target_ = gid;
    bool other = false;
    bool empty = false;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactGroup* group = contacts.FindGroupById(gid);
        if (group == nullptr) {
            menu_target_.clear();
            return;
        }
        other = ToUpper(group->group_name) == "OTHER";
        empty = contacts.IsGroupEmpty(gid);
    }
    const std::vector<platform::MenuItem> items = {
        Item(kGroupMenu[0], true),
        Item(kGroupMenu[1], !other && empty),
        Item(kGroupMenu[2], !other),
    };
    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    if (!watch.Gone() && chosen != 0) {
        OnLinkMenuCommand(CommandOfItem(chosen));
    }
}

void MainViewScreen::ShowContactMenu(const std::string& cid, int x, int y) {
    menu_target_ = cid;
    std::vector<platform::MenuItem> items;
    {
        // Held while the menu is built from the contact, and let go before it is shown.
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactRecord* contact = contacts.FindContactByCid(cid);
        if (contact == nullptr) {
            menu_target_.clear();
            return;
        }
        const bool absent =
            contact->blocked != 0 || contact->reachability != 0 || contact->presence == 0;
        const bool live = !absent && !core_.IsHidden();
        const bool blocked = contact->blocked != 0;
        const bool has_ring_tone = !core_.GetRingTone(contact->login_id).empty();

        for (const MenuEntry& entry : kContactMenu) {
            bool enabled = true;
            switch (entry.command) {
                case LMC_START_VIDEO:
                    enabled = live && core_.HasScreen("VIDEO");
                    break;
                case LMC_SEND_EMAIL:
                    enabled = core_.HasScreen("EMAIL");
                    break;
                case LMC_CALL:
                case LMC_SEND_IM:
                case LMC_SEND_FILE:
                case LMC_VIEW_DESKTOP:
                case LMC_START_WHITEBOARD:
                    enabled = live;
                    break;
                case LMC_SEND_OFFLINE_IM:
                    enabled = !live;
                    break;
                case LMC_BLOCK_CONTACT:
                    enabled = !blocked;
                    break;
                case LMC_UNBLOCK_CONTACT:
                    enabled = blocked;
                    break;
                case LMC_CANCEL_RINGTONE:
                    enabled = has_ring_tone;
                    break;
                default:
                    break;
            }
            items.push_back(Item(entry, enabled));
        }
        const ContactStore& store = contacts.Store();
        if (store.groups.size() > 1) {
            group_menu_items_.clear();
            platform::MenuItem move{GetString(kMoveContactId), 0, {}, true};
            uint32_t id = LMC_MOVE_TO_GROUP_FIRST;
            for (const auto& group : store.groups) {
                if (group->gid == contact->gid) {
                    continue;
                }
                move.items.push_back({group->group_name, id, {}, true});
                group_menu_items_.emplace(id++, group->group_name);
            }
            items[kMovePosition] = std::move(move);
        } else {
            items[kMovePosition].enabled = false;
        }
    }

    const LifeMark::Watch watch = LifeWatch();
    const uint32_t chosen = core_.TrackMenu(items, x, y, GetHostWindow());
    if (!watch.Gone()) {
        OnLinkMenuCommand(CommandOfItem(chosen));
    }
}

void MainViewScreen::OnLinkMenuCommand(uint32_t command) {
    if (command >= LMC_MOVE_TO_GROUP_FIRST) {
        MoveToGroupCommand(command);
        return;
    }
    switch (command) {
        case LMC_CALL:
            if (core_.IsHidden()) {
                ShowError(kHiddenCallId);
            } else {
                core_.CallContact(menu_target_);
            }
            break;
        case LMC_SEND_IM:
        case LMC_SEND_OFFLINE_IM:
            core_.OpenChat(menu_target_);
            break;
        case LMC_LEAVE_VOICEMAIL:
            if (core_.HasCallInProgress()) {
                ShowError(kCallsInProgressId);
            } else {
                core_.ShowLeaveVoicemail(menu_target_);
            }
            break;
        case LMC_SEND_SMS:
            OpenSmsForm(menu_target_);
            break;
        case LMC_SEND_EMAIL: {
            std::string aid;
            if (const ContactBook::Reader contacts = core_.ReadContacts();
                const ContactRecord* contact = contacts.FindContactByCid(menu_target_)) {
                aid = contact->aid;
            }
            if (!aid.empty()) {
                core_.ShowEmail(aid);
            }
            break;
        }
        case LMC_ADD_CONTACT:
            OpenForm(MAINFORM_ADD_CONTACT, "addcontact");
            break;
        case LMC_DELETE_CONTACT: {
            std::string text;
            bool found = false;
            if (const ContactBook::Reader contacts = core_.ReadContacts();
                const ContactRecord* contact = contacts.FindContactByCid(menu_target_)) {
                found = true;
                text =
                    contact->first_name + " " + contact->last_name + " (" + contact->login_id + ")";
            }
            if (found && AskYesNo(GetString(kDeleteContactId, text)) == platform::kAnswerYes) {
                core_.DeleteContact(menu_target_);
            }
            break;
        }
        case LMC_BLOCK_CONTACT:
        case LMC_UNBLOCK_CONTACT: {
            bool found = false;
            bool blocked = false;
            if (const ContactBook::Reader contacts = core_.ReadContacts();
                const ContactRecord* contact = contacts.FindContactByCid(menu_target_)) {
                found = true;
                blocked = contact->blocked != 0;
            }
            if (command == LMC_BLOCK_CONTACT && found && !blocked) {
                core_.BlockContact(menu_target_);
            } else if (command == LMC_UNBLOCK_CONTACT && blocked) {
                core_.UnblockContact(menu_target_);
            }
            break;
        }
        case LMC_SET_RINGTONE:
        case LMC_CANCEL_RINGTONE: {
            std::string login;
            if (const ContactBook::Reader contacts = core_.ReadContacts();
                const ContactRecord* contact = contacts.FindContactByCid(menu_target_)) {
                login = contact->login_id;
            }
            if (login.empty()) {
                break;
            }
            std::string file;
            if (command == LMC_SET_RINGTONE) {
                const LifeMark::Watch watch = LifeWatch();
                std::optional<std::string> chosen =
                    core_.ChooseFile(GetHostWindow(), GetString(kRingToneTitleId), kAudioFiles);
                if (watch.Gone()) {
                    return;
                }
                if (!chosen) {
                    break;
                }
                file = *chosen;
            }
            core_.SetRingTone(login, file);
            Render();
            break;
        }
        case LMC_START_VIDEO:
            StartVideoCommand();
            break;
        case LMC_SEND_FILE:
            SendFileCommand();
            break;
        case LMC_VIEW_DESKTOP:
            ViewDesktopCommand();
            break;
        case LMC_START_WHITEBOARD:
            if (core_.IsHidden()) {
                ShowError(kHiddenWhiteboardId);
            } else {
                core_.ShowWhiteboard(menu_target_);
            }
            break;
        case LMC_ADD_GROUP:
            OpenForm(MAINFORM_ADD_GROUP, "addgroup");
            break;
        case LMC_DELETE_GROUP:
        case LMC_RENAME_GROUP: {
            std::string name;
            bool found = false;
            if (const ContactBook::Reader contacts = core_.ReadContacts();
                const ContactGroup* group = contacts.FindGroupById(menu_target_)) {
                found = true;
                name = group->group_name;
            }
            if (!found) {
                break;
            }
            if (command == LMC_RENAME_GROUP) {
                rename_group_name_ = name;
                OpenForm(MAINFORM_RENAME_GROUP, "renamegroup");
            } else if (AskYesNo(GetString(kDeleteGroupId, name)) == platform::kAnswerYes) {
                core_.DeleteGroup(menu_target_);
            }
            break;
        }
        default:
            break;
    }
}

void MainViewScreen::StartVideoCommand() {
    if (core_.IsHidden()) {
        ShowError(kHiddenVideoId);
    } else if (core_.HasVideoSession()) {
        ShowError(kInVideoSessionId);
    } else if (!core_.OpenVideoSession()) {
        ShowError(kNoCameraId);
    } else {
        core_.ShowVideoScreen(menu_target_);
    }
}

// The file is refused by the rule of every window that sends one: no name of a missing file
// reaches the transfer.
void MainViewScreen::SendFileCommand() {
    if (core_.IsHidden()) {
        ShowError(kHiddenFileId);
        return;
    }
    if (!core_.CanStartFileTransfer()) {
        ShowError(kMaxTransfersId);
        return;
    }
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::string> path =
        core_.ChooseFile(GetHostWindow(), GetString(kSendFileTitleId), {"All Files (*.*)", {"*"}});
    if (watch.Gone() || !path) {
        return;
    }
    if (const int32_t refusal = FileSendRefusal(*path); refusal != 0) {
        ShowError(refusal);
        return;
    }
    core_.ShowScreen("FILETRANSFER");
    core_.SendFileToContact(*path, menu_target_);
}

void MainViewScreen::ViewDesktopCommand() {
    if (core_.IsHidden()) {
        ShowError(kHiddenShareId);
    } else if (core_.IsDesktopShareActive()) {
        ShowError(kInShareId);
    } else if (!core_.CanShareDesktopWith(menu_target_)) {
        ShowError(kShareFailedId);
    } else {
        core_.RequestDesktopShare(menu_target_, 1, 0);
        core_.ShowScreen("DSWAIT");
    }
}

void MainViewScreen::MoveToGroupCommand(uint32_t command) {
    const auto entry = group_menu_items_.find(command);
    if (entry != group_menu_items_.end()) {
        std::string gid;
        if (const ContactBook::Reader contacts = core_.ReadContacts();
            const ContactGroup* group = contacts.FindGroupByName(entry->second)) {
            gid = group->gid;
        }
        if (!gid.empty()) {
            core_.MoveContactToGroup(menu_target_, gid);
        }
    }
    group_menu_items_.clear();
}

}  // namespace torvex
