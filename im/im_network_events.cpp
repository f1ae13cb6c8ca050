// The handlers of the events the plug-ins report, on the worker thread.

#include <mutex>

#include "foundation/text_helpers.h"
#include "im/im_account.h"
#include "im/im_network_event.h"
#include "im/im_network_table.h"
#include "im/im_text_formats.h"
#include "services/audio_player.h"

namespace torvex {
namespace {

// A status change of a contact that is worth a notice on its network.
bool IsNoticeTransition(int32_t network, int32_t old_status, int32_t new_status) {
    // Status numbers are read per network, so a pair means something only together with its type.
    // On network 2 a change from 27 to 29 earns a notice and one from 29 to 27 does not; a type
    // outside 1 to 4 never earns one.
    switch (network) {
        case 1:
            return old_status == static_cast<int32_t>(0x5A55AA56) && new_status == 0;
        case 2:
            return (old_status == 27 || old_status == 28) && (new_status == 21 || new_status == 29);
        case 3:
            return old_status == 34 && new_status == 31;
        case 4:
            return old_status == 40 && new_status == 16;
        default:
            return false;
    }
}

// The chat key stays empty for events that concern the whole network, such as the sign-in result.
std::unique_ptr<ImNetworkEvent> Event(uint32_t type, int32_t network, std::string chat_key = {}) {
    auto event = std::make_unique<ImNetworkEvent>(type, network);
    event->chat_key = std::move(chat_key);
    return event;
}

}  // namespace

// Settles what SignIn began. A good result keeps the account and marks the slot signed in, which
// opens it to the user's actions; a bad one takes the account out. The event goes out in both
// cases, but not when the slot is gone, as it is after Stop.
void ImNetworkTable::OnSignInResult(const ImSignedInCommand& command) {
    const int32_t type = command.network_type;
    std::shared_ptr<ImAccount> failed;
    {
        std::lock_guard lock(lock_);
        ImNetworkSlot* slot = Slot(type);
        if (slot == nullptr) {
            return;
        }
        if (!command.ok) {
            if (slot->account) {
                // Moving the pointer out empties the slot. SignIn refuses a slot that holds an
                // account, so without this the user could not try again.
                failed = std::move(slot->account);
                slot->state = IMSLOT_SIGNED_OUT;
            }
        } else {
            slot->state = IMSLOT_SIGNED_IN;
            // Login and password are joined by "|" before encoding: "ann" and "pw" give "ann|pw",
            // stored as "YW5ufHB3". Without the remember flag an empty text is handed over
            // instead.
            const std::string remembered = slot->login + "|" + slot->password;
            host_->RememberImAccount(
                ImNetworkCode(type),
                slot->remember ? Base64Encode(remembered.data(), remembered.size()) : "");
        }
    }
    // Unloading is left until the lock is released, so a slow plug-in does not hold up other users
    // of the table.
    if (failed) {
        failed->Unload();
    }
    auto event = Event(CEV_IMNET_SIGNED_IN, type);
    event->flag = command.ok;
    event->value = static_cast<int32_t>(command.code);
    host_->Deliver(std::move(event));
}

// Ends a session whether or not SignOut asked for it. The slot stays, with its login and server
// parameters, ready for the next SignIn; the report and the event follow even if no account was
// left in it.
void ImNetworkTable::OnSignedOut(const ImSignedOutCommand& command) {
    const int32_t type = command.network_type;
    std::shared_ptr<ImAccount> gone;
    {
        std::lock_guard lock(lock_);
        ImNetworkSlot* slot = Slot(type);
        if (slot == nullptr) {
            return;
        }
        slot->state = IMSLOT_SIGNED_OUT;
        if (slot->account) {
            // Delivery is switched off while the account is still in the slot, the same order as
            // in Stop; the unloading then happens outside the lock.
            slot->account->SetDeliver(false);
            gone = std::move(slot->account);
        }
    }
    if (gone) {
        gone->Unload();
    }
    host_->ReportResult(true, type, kSignedOutReport);
    auto event = Event(CEV_IMNET_SIGNED_OUT, type);
    event->value = static_cast<int32_t>(command.code);
    host_->Deliver(std::move(event));
}

// Any change to a contact refreshes its chat, and a status change may add a notice before that. A
// change to a group yields just the closing report.
void ImNetworkTable::OnContactListChanged(const ImContactsChangedCommand& command) {
    const int32_t type = command.network_type;
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return;
    }
    if (command.is_contact) {
        if (command.change == kImChangeStatus) {
            // The list lock is taken inside the table's lock, here and in the other methods that
            // need both. Taking them in the opposite order could deadlock. The contact pointer is
            // used only while the list lock is held.
            std::lock_guard lists(account->ListLock());
            const ImContact* contact = account->FindContact(command.id);
            if (contact != nullptr && !contact->blocked &&
                IsNoticeTransition(type, command.old_status, command.new_status)) {
                auto notice = Event(CEV_IMNET_CONTACT_NOTICE, type, command.id);
                notice->name = type == 1 ? contact->id : contact->display_name;
                // The status comes from the contact list, not from the command, so it is the
                // stored value at this moment even if it differs from new_status.
                notice->status = contact->status;
                host_->Deliver(std::move(notice));
            }
        }
        host_->Deliver(Event(CEV_IMNET_CHAT_REFRESH, type, command.id));
    }
    host_->ReportResult(true, type, kRefreshReport);
}

void ImNetworkTable::OnMessageReceived(const ImMessageCommand& command) {
    const int32_t type = command.network_type;
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr || !host_->TakesEvents()) {
        return;
    }
    // Only one-to-one messages need a listed sender; a conference message may come from someone
    // who is not a contact.
    if (command.conference.empty()) {
        std::lock_guard lists(account->ListLock());
        if (account->FindContact(command.from) == nullptr) {
            return;  // a stranger's one-to-one message
        }
    }
    std::string text = command.text;
    // Undoes escapes before the conversion: C:\\x becomes C:\x, and a\{b becomes a{b.
    ReplaceAll(text, "\\\\", "\\");
    ReplaceAll(text, "\\{", "{");
    auto event = Event(CEV_IMNET_INCOMING_IM, type, command.from);
    event->name = command.from;
    event->conference_key = command.conference;
    // Fills both the rich and the plain form. If the conversion fails, the message is dropped and
    // no event goes out.
    if (!ImNetworkTextToChatRtf(type, text, event->text, event->plain_text)) {
        return;
    }
    host_->Deliver(std::move(event));
}

// Shared by the presence, authorization and rename commands. It takes the base class because it
// needs nothing but the network type: the report just asks for a refresh.
void ImNetworkTable::OnContactChanged(const ImEventCommand& command) {
    std::lock_guard lock(lock_);
    if (SignedInAccount(command.network_type) != nullptr) {
        host_->ReportResult(true, command.network_type, kRefreshReport);
    }
}

void ImNetworkTable::OnTyping(const ImTypingCommand& command) {
    std::lock_guard lock(lock_);
    if (SignedInAccount(command.network_type) != nullptr) {
        host_->Deliver(Event(CEV_IMNET_TYPING, command.network_type, command.from));
    }
}

// Each kind of event refreshes the conference; joining and leaving add a second event that names
// the participant, with value 0 for joined and 1 for left.
void ImNetworkTable::OnConferenceEvent(const ImConfEventCommand& command) {
    const int32_t type = command.network_type;
    std::lock_guard lock(lock_);
    if (SignedInAccount(type) == nullptr) {
        return;
    }
    host_->Deliver(Event(CEV_IMNET_CONF_REFRESH, type, command.conference));
    if (command.kind == kImConfJoined || command.kind == kImConfLeft) {
        auto text = Event(CEV_IMNET_CONF_TEXT, type, command.conference);
        text->name = command.participant;
        text->value = command.kind == kImConfJoined ? 0 : 1;
        host_->Deliver(std::move(text));
    }
}

void ImNetworkTable::OnConferenceInvite(const ImConfInviteCommand& command) {
    const int32_t type = command.network_type;
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return;
    }
    std::lock_guard lists(account->ListLock());
    // An invitation from someone who is not in the contact list is dropped without any event.
    if (account->FindContact(command.inviter) == nullptr) {
        return;
    }
    auto event = Event(CEV_IMNET_CONF_INVITE, type, command.conference);
    event->conference_key = command.conference;
    event->name = command.inviter;
    event->text = command.text;
    event->value = 1;
    event->flag = command.network2;
    host_->Deliver(std::move(event));
}

void ImNetworkTable::OnNudge(const ImNudgeCommand& command) {
    std::lock_guard lock(lock_);
    if (SignedInAccount(command.network_type) == nullptr || !host_->TakesEvents()) {
        return;
    }
    host_->Deliver(Event(CEV_IMNET_NUDGE, command.network_type, command.from));
    // The event is delivered first, so a host without a player still shows the nudge, only without
    // sound.
    if (AudioPlayer* player = host_->Player()) {
        player->StartStream(host_->NudgeSoundPath(), false);
    }
}

// Found users and the end of the search travel as the same event, told apart by the flag. Results
// that arrive once the network is no longer signed in are dropped.
void ImNetworkTable::OnSearchResult(const ImSearchResultCommand& command) {
    std::lock_guard lock(lock_);
    if (SignedInAccount(command.network_type) == nullptr || !host_->TakesEvents()) {
        return;
    }
    auto event = Event(CEV_IM_SEARCH, command.network_type, command.id);
    event->name = command.name;
    event->flag = command.done;
    host_->Deliver(std::move(event));
}

}  // namespace torvex
