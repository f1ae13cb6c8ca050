// The "QCS/" services through which a plug-in reports what happens on its network.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "im/im_account.h"

namespace torvex {
namespace {

// Texts from a plug-in are cut at these lengths.
constexpr size_t kMaxMessageBytes = 64 * 1024;
constexpr size_t kMaxTextBytes = 4096;

// Turns a plug-in's text into an owned string, with null becoming empty. strnlen stops at the
// limit, so a text without a terminating zero is read no further: 5000 bytes give the first 4096.
// Ids are cut the same way in each report, so a long id still matches its stored form.
std::string Text(const char* text, size_t limit = kMaxTextBytes) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, limit));
}

void EraseAll(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Common path of the host services: resolves the handle, rejects a null report with 0, and calls
// the member on the record behind wparam. The local shared_ptr keeps the account alive until the
// member returns, even if its last other owner lets go meanwhile.
template <class Record, class Member>
intptr_t Report(uintptr_t wparam, intptr_t lparam, Member member) {
    const std::shared_ptr<ImAccount> account = ImAccount::FromHandle(lparam);
    if (!account || wparam == 0) {
        return 0;
    }
    return ((*account).*member)(*reinterpret_cast<Record*>(wparam));
}

}  // namespace

// The one record type passed without const, because the answer is written back into the plug-in's
// record.
intptr_t ImAccount::OnGetAttribute(uintptr_t wparam, intptr_t lparam) {
    return Report<AttributeRecord>(wparam, lparam, &ImAccount::GetAttribute);
}
intptr_t ImAccount::OnSignin(uintptr_t wparam, intptr_t lparam) {
    return Report<const SigninReportRecord>(wparam, lparam, &ImAccount::Signin);
}
intptr_t ImAccount::OnSignout(uintptr_t wparam, intptr_t lparam) {
    return Report<const SignoutReportRecord>(wparam, lparam, &ImAccount::Signout);
}
intptr_t ImAccount::OnNewGroup(uintptr_t wparam, intptr_t lparam) {
    return Report<const GroupReportRecord>(wparam, lparam, &ImAccount::NewGroup);
}
intptr_t ImAccount::OnAddContact(uintptr_t wparam, intptr_t lparam) {
    return Report<const MembershipReportRecord>(wparam, lparam, &ImAccount::AddMembership);
}
intptr_t ImAccount::OnStatusChange(uintptr_t wparam, intptr_t lparam) {
    return Report<const ContactReportRecord>(wparam, lparam, &ImAccount::StatusChange);
}
intptr_t ImAccount::OnMailNotify(uintptr_t wparam, intptr_t lparam) {
    return Report<const MailNoticeRecord>(wparam, lparam, &ImAccount::MailNotify);
}
intptr_t ImAccount::OnNewMail(uintptr_t wparam, intptr_t lparam) {
    return Report<const NewMailRecord>(wparam, lparam, &ImAccount::NewMail);
}
intptr_t ImAccount::OnContactBlocked(uintptr_t wparam, intptr_t lparam) {
    return Report<const BlockReportRecord>(wparam, lparam, &ImAccount::ContactBlocked);
}
intptr_t ImAccount::OnRequestPending(uintptr_t wparam, intptr_t lparam) {
    return Report<const AuthReportRecord>(wparam, lparam, &ImAccount::RequestPending);
}
intptr_t ImAccount::OnMessageReceived(uintptr_t wparam, intptr_t lparam) {
    return Report<const MessageReportRecord>(wparam, lparam, &ImAccount::MessageReceived);
}
// Bypasses Report because wparam is the sender's text itself and not the address of a record.
intptr_t ImAccount::OnNudgeReceived(uintptr_t wparam, intptr_t lparam) {
    const std::shared_ptr<ImAccount> account = FromHandle(lparam);
    return account && wparam != 0 ? account->NudgeReceived(reinterpret_cast<const char*>(wparam))
                                  : 0;
}
intptr_t ImAccount::OnPresenceChange(uintptr_t wparam, intptr_t lparam) {
    return Report<const PresenceReportRecord>(wparam, lparam, &ImAccount::PresenceChange);
}
intptr_t ImAccount::OnRename(uintptr_t wparam, intptr_t lparam) {
    return Report<const RenameReportRecord>(wparam, lparam, &ImAccount::Rename);
}
intptr_t ImAccount::OnConfEvent(uintptr_t wparam, intptr_t lparam) {
    return Report<const ConfEventRecord>(wparam, lparam, &ImAccount::ConfEvent);
}
intptr_t ImAccount::OnConfInvite(uintptr_t wparam, intptr_t lparam) {
    return Report<const ConfInviteRecord>(wparam, lparam, &ImAccount::ConfInvite);
}
intptr_t ImAccount::OnSearchResult(uintptr_t wparam, intptr_t lparam) {
    return Report<const SearchResultRecord>(wparam, lparam, &ImAccount::SearchResult);
}
// Has no record to read, so a zero wparam is accepted here, unlike in the other services.
intptr_t ImAccount::OnTerminated(uintptr_t /*wparam*/, intptr_t lparam) {
    const std::shared_ptr<ImAccount> account = FromHandle(lparam);
    return account ? account->Terminated() : 0;
}

intptr_t ImAccount::MessageReceived(const MessageReportRecord& report) {
    // Kind 2 is tested before the pointers count: it is acknowledged with 1 and produces no event,
    // even with null texts. For other kinds a null sender or text is refused with 0.
    if (report.kind == 2 || report.from == nullptr || report.text == nullptr) {
        return report.kind == 2 ? 1 : 0;
    }
    std::unique_ptr<ImEventCommand> event;
    // An empty text is how a typing notice arrives, so it becomes a typing command and not an
    // empty message.
    if (report.text[0] == '\0') {
        auto typing = std::make_unique<ImTypingCommand>();
        typing->from = Text(report.from);
        typing->conference = Text(report.conference);
        event = std::move(typing);
    } else {
        auto message = std::make_unique<ImMessageCommand>();
        message->from = Text(report.from);
        message->conference = Text(report.conference);
        // Message bodies get the larger limit of 65536 bytes; the ids around them keep the default
        // of 4096.
        message->text = Text(report.text, kMaxMessageBytes);
        message->flags = static_cast<uint32_t>(report.flags);
        event = std::move(message);
    }
    {
        // Flag test and queueing share one lock with Signin, which sets the flag and takes the
        // queue in a single step. An event is therefore either in the queue before it is taken or
        // sees the flag set, and cannot be left behind in between.
        std::lock_guard lock(list_lock_);
        if (!signed_in_) {
            pending_.push_back(std::move(event));
            return 1;
        }
    }
    PostEvent(std::move(event));
    return 1;
}

// Posted whether or not the account is signed in; only messages and typing notices are held back.
intptr_t ImAccount::NudgeReceived(const char* from) {
    auto event = std::make_unique<ImNudgeCommand>();
    event->from = Text(from);
    PostEvent(std::move(event));
    return 1;
}

intptr_t ImAccount::SearchResult(const SearchResultRecord& report) {
    // The report that ends a search may come without a contact, so a null id is accepted when done
    // is set and the command then carries an empty id.
    if (report.contact_id == nullptr && report.done == 0) {
        return 0;
    }
    auto event = std::make_unique<ImSearchResultCommand>();
    event->id = Text(report.contact_id);
    event->name = Text(report.display_name);
    event->done = report.done != 0;
    PostWhenSignedIn(std::move(event));
    return 1;
}

// Adds or removes a group by id. Reporting a known group again or removing an unknown one changes
// nothing and still returns 1; a known group keeps its name here, since only Rename changes it.
intptr_t ImAccount::NewGroup(const GroupReportRecord& report) {
    if (report.group_id == nullptr || (report.removed == 0 && report.group_name == nullptr)) {
        return 0;
    }
    const std::string id = Text(report.group_id);
    // Filled in under the list lock and posted after it is released; it stays null when nothing
    // changed or the account is not signed in.
    std::unique_ptr<ImEventCommand> event;
    {
        std::lock_guard lock(list_lock_);
        auto found = std::find_if(groups_.begin(), groups_.end(),
                                  [&](const ImGroup& group) { return group.id == id; });
        if (found == groups_.end() && report.removed == 0) {
            groups_.push_back(ImGroup{id, Text(report.group_name), {}});
            if (signed_in_) {
                event = std::make_unique<ImContactsChangedCommand>(false, kImChangeAdded, id);
            }
        } else if (found != groups_.end() && report.removed != 0) {
            groups_.erase(found);
            if (signed_in_) {
                event = std::make_unique<ImContactsChangedCommand>(false, kImChangeRemoved, id);
            }
        }
    }
    if (event) {
        PostEvent(std::move(event));
    }
    return 1;
}

// Keeps both sides of a membership in step: the group's member ids and the contact's group ids.
// Contact and group must both have been reported before, otherwise the report is acknowledged and
// has no effect.
intptr_t ImAccount::AddMembership(const MembershipReportRecord& report) {
    if (report.contact_id == nullptr || report.group_id == nullptr) {
        return 0;
    }
    const std::string contact_id = Text(report.contact_id);
    const std::string group_id = Text(report.group_id);
    // A unique_lock, because the paths below release it early to post without holding it.
    std::unique_lock lock(list_lock_);
    ImContact* contact = FindContact(contact_id);
    auto group = std::find_if(groups_.begin(), groups_.end(),
                              [&](const ImGroup& g) { return g.id == group_id; });
    if (contact == nullptr || group == groups_.end()) {
        return 1;
    }
    if (report.removed == 0) {
        // A repeated report must not enter the pair twice; it ends here without an event.
        if (Contains(group->members, contact_id)) {
            return 1;
        }
        group->members.push_back(contact_id);
        contact->groups.push_back(group_id);
    } else {
        EraseAll(group->members, contact_id);
        EraseAll(contact->groups, group_id);
        // Read after the member is taken out, so it tells whether this removal emptied the group.
        const bool group_empty = group->members.empty();
        // On Yahoo and AOL a contact exists only as a member of some group, so losing the last one
        // removes the contact too. On the other networks it stays in the list without a group.
        if (contact->groups.empty() &&
            (network_type_ == kImNetworkYahoo || network_type_ == kImNetworkAol)) {
            // Pointer arithmetic turns the pointer into the iterator that erase needs. The pointer
            // must not be used after this; the group iterator stays valid because it belongs to
            // another vector.
            contacts_.erase(contacts_.begin() + (contact - contacts_.data()));
            auto removed =
                std::make_unique<ImContactsChangedCommand>(true, kImChangeRemoved, contact_id);
            removed->note = "Contact removed from last group.";
            // Posted with the list lock still held, so the deliver lock is taken inside the list
            // lock. Taking the two in the opposite order elsewhere could deadlock.
            PostEvent(std::move(removed));
        }
        // Yahoo also drops a group that has become empty. If contact a was the only member of
        // group g and had no other group, the core gets a's removal first and then g's, and the
        // general change event below is skipped.
        if (group_empty && network_type_ == kImNetworkYahoo) {
            groups_.erase(group);
            lock.unlock();
            PostEvent(
                std::make_unique<ImContactsChangedCommand>(false, kImChangeRemoved, group_id));
            return 1;
        }
    }
    // Copied while the lock is held, since the flag may change as soon as it is released.
    const bool signed_in = signed_in_;
    lock.unlock();
    if (signed_in) {
        PostEvent(std::make_unique<ImContactsChangedCommand>(false, kImChangeOther, group_id));
    }
    return 1;
}

// One report covers three cases: removing a known contact, updating a known one and adding an
// unknown one. Removing an unknown contact falls through all of them, leaves the event null and is
// acknowledged with 1.
intptr_t ImAccount::StatusChange(const ContactReportRecord& report) {
    if (report.contact_id == nullptr) {
        return 0;
    }
    const std::string id = Text(report.contact_id);
    const auto status = static_cast<int32_t>(report.status);
    std::unique_ptr<ImContactsChangedCommand> event;
    {
        std::lock_guard lock(list_lock_);
        ImContact* contact = FindContact(id);
        // Removal is tested first, so the status in such a report is not applied; its status text
        // becomes the note of the event.
        if (contact != nullptr && report.removed != 0) {
            contacts_.erase(contacts_.begin() + (contact - contacts_.data()));
            // Takes the id out of the groups as well, so that no member list names a contact that
            // is gone.
            for (ImGroup& group : groups_) {
                EraseAll(group.members, id);
            }
            event = std::make_unique<ImContactsChangedCommand>(true, kImChangeRemoved, id);
            event->note = Text(report.status_text);
        } else if (contact != nullptr) {
            // Suppresses events for reports that change nothing. A null text means that the report
            // says nothing about the text, so only the status is compared; an empty but non-null
            // text is compared and can clear the stored one.
            const bool repeated =
                report.status_text != nullptr
                    ? contact->status_text == Text(report.status_text) && contact->status == status
                    : contact->status == status;
            if (!repeated) {
                event = std::make_unique<ImContactsChangedCommand>(true, kImChangeStatus, id);
                // The old status has to be read before the contact is updated below.
                event->old_status = contact->status;
                event->new_status = status;
                // A status of -1 goes out in the event but is not stored. With status 3 and text
                // "busy", a report of -1 without text posts old 3 and new -1, keeps 3 and clears
                // the text.
                if (status != -1) {
                    contact->status = status;
                }
                if (report.status_text != nullptr) {
                    contact->status_text = Text(report.status_text);
                } else if (status == -1) {
                    contact->status_text.clear();
                }
            }
        } else if (report.removed == 0) {
            // The values follow the field order of ImContact. A new contact starts unblocked, with
            // auth state 0 and in no group; its memberships come through AddMembership, which
            // ignores contacts not yet listed here.
            contacts_.push_back(ImContact{id,
                                          Text(report.display_name),
                                          Text(report.extra1),
                                          Text(report.extra2),
                                          Text(report.extra3),
                                          status,
                                          Text(report.status_text),
                                          false,
                                          0,
                                          {}});
            event = std::make_unique<ImContactsChangedCommand>(true, kImChangeAdded, id);
        }
    }
    // Posted outside the block because PostWhenSignedIn takes the list lock itself to read the
    // flag. Changes before sign-in update the list without an event.
    PostWhenSignedIn(std::move(event));
    return 1;
}

// Posted without a sign-in check, as is the notice in NewMail, and nothing is stored in the
// account.
intptr_t ImAccount::MailNotify(const MailNoticeRecord& report) {
    auto event = std::make_unique<ImMailNotifyCommand>();
    for (int i = 0; i < 3; ++i) {
        event->values[i] = static_cast<uint32_t>(report.values[i]);
    }
    PostEvent(std::move(event));
    return 1;
}

intptr_t ImAccount::NewMail(const NewMailRecord& report) {
    auto event = std::make_unique<ImNewMailCommand>();
    event->first = Text(report.first);
    event->second = Text(report.second);
    PostEvent(std::move(event));
    return 1;
}

// Records the outcome, then releases the events that MessageReceived held back. A failed attempt
// leaves the flag and the account info as they were, but its event is posted too, so the core
// learns the code and text.
intptr_t ImAccount::Signin(const SigninReportRecord& report) {
    auto event = std::make_unique<ImSignedInCommand>();
    event->ok = report.success != 0;
    event->code = static_cast<uint32_t>(report.code);
    event->text = Text(report.text);
    std::vector<std::unique_ptr<ImEventCommand>> held;
    {
        std::lock_guard lock(list_lock_);
        if (event->ok) {
            signed_in_ = true;
            for (int i = 0; i < 4; ++i) {
                info_.texts[i] = Text(report.info[i]);
            }
            // The report does not supply the status; the one that SignIn asked for is taken as
            // current until PresenceChange reports another.
            info_.status = credentials_->sign_in_status;
        }
        // The swap empties the queue under the lock and moves the events to a local list, so they
        // can be posted without holding it. Keep it in the same locked block as the flag, or an
        // event could be queued after the queue was taken.
        held.swap(pending_);
    }
    // The core sees the sign-in before the messages that waited for it.
    PostEvent(std::move(event));
    for (std::unique_ptr<ImEventCommand>& message : held) {
        PostEvent(std::move(message));
    }
    return 1;
}

intptr_t ImAccount::Signout(const SignoutReportRecord& report) {
    {
        // Test and reset are one step, so repeated or simultaneous sign-out reports yield a single
        // event, and one that arrives while not signed in yields none. Contacts and groups stay
        // listed, and messages arriving from now on are held until the next sign-in report.
        std::lock_guard lock(list_lock_);
        if (!signed_in_) {
            return 1;
        }
        signed_in_ = false;
    }
    auto event = std::make_unique<ImSignedOutCommand>();
    event->code = static_cast<uint32_t>(report.code);
    event->text = Text(report.text);
    PostEvent(std::move(event));
    return 1;
}

intptr_t ImAccount::PresenceChange(const PresenceReportRecord& report) {
    auto event = std::make_unique<ImPresenceCommand>();
    event->status = static_cast<uint32_t>(report.status);
    event->status_text = Text(report.status_text);
    {
        // Status and text change under one lock, so Info cannot return the new status with the old
        // text.
        std::lock_guard lock(list_lock_);
        info_.status = event->status;
        info_.status_text = event->status_text;
    }
    PostEvent(std::move(event));
    return 1;
}

// Changes the flag of a listed contact only; for an unknown one the report is acknowledged without
// an event.
intptr_t ImAccount::ContactBlocked(const BlockReportRecord& report) {
    if (report.contact_id == nullptr) {
        return 0;
    }
    const std::string id = Text(report.contact_id);
    {
        std::lock_guard lock(list_lock_);
        ImContact* contact = FindContact(id);
        if (contact == nullptr) {
            return 1;
        }
        // Only the value 1 blocks; every other value clears the flag.
        contact->blocked = report.blocked == 1;
    }
    PostEvent(std::make_unique<ImContactsChangedCommand>(true, kImChangeOther, id));
    return 1;
}

// Kind 2 is a request from someone who is not yet a contact, and is kept until Authorize or
// DenyAuthorization takes it. Other kinds are stored as the auth state of a listed contact. A
// request from a listed contact, or a state for an unlisted one, is acknowledged and dropped.
intptr_t ImAccount::RequestPending(const AuthReportRecord& report) {
    if (report.contact_id == nullptr) {
        return 0;
    }
    const std::string id = Text(report.contact_id);
    {
        std::lock_guard lock(list_lock_);
        ImContact* contact = FindContact(id);
        if (report.kind == 2) {
            if (contact != nullptr) {
                return 1;
            }
            // Not checked for duplicates: a contact that asks twice is listed twice, and
            // TakeAuthRequest later removes both entries at once.
            auth_requests_.push_back(ImAuthRequest{id, Text(report.message)});
        } else if (contact != nullptr) {
            contact->auth_state = static_cast<int32_t>(report.kind);
        } else {
            return 1;
        }
    }
    // The lock is released by now, so the event is built from the local id and the report and not
    // from the list entry.
    if (report.kind == 2) {
        auto event = std::make_unique<ImAuthPendingCommand>();
        event->from = id;
        event->message = Text(report.message);
        PostEvent(std::move(event));
    } else {
        PostEvent(std::make_unique<ImContactsChangedCommand>(true, kImChangeOther, id));
    }
    return 1;
}

// Renames a contact or a group, depending on whether what is nonzero, and carries a changed id
// over to the lists that refer to it. All three texts are required, even when only the name
// changes.
intptr_t ImAccount::Rename(const RenameReportRecord& report) {
    if (report.old_id == nullptr || report.new_id == nullptr || report.new_name == nullptr) {
        return 0;
    }
    auto event = std::make_unique<ImRenameCommand>();
    event->is_contact = report.what != 0;
    event->old_id = Text(report.old_id);
    event->new_id = Text(report.new_id);
    event->new_name = Text(report.new_name);
    {
        std::lock_guard lock(list_lock_);
        if (event->is_contact) {
            ImContact* contact = FindContact(event->old_id);
            if (contact == nullptr) {
                // An unknown id ends here, so the core never gets a rename for an entry that this
                // account does not list.
                return 1;
            }
            contact->display_name = event->new_name;
            // Many renames change only the display name; the groups need a pass only when the id
            // differs.
            if (event->new_id != contact->id) {
                contact->id = event->new_id;
                for (ImGroup& group : groups_) {
                    // Must search for the event's old id, because the contact already carries the
                    // new one. Renaming a to c turns the members a, b into c, b and keeps their
                    // order.
                    std::replace(group.members.begin(), group.members.end(), event->old_id,
                                 event->new_id);
                }
            }
        } else {
            auto group = std::find_if(groups_.begin(), groups_.end(),
                                      [&](const ImGroup& g) { return g.id == event->old_id; });
            if (group == groups_.end()) {
                return 1;
            }
            group->id = event->new_id;
            group->name = event->new_name;
            for (ImContact& contact : contacts_) {
                // Contacts refer to groups by id, so without this pass a later AddMembership
                // removal would not match the renamed group.
                std::replace(contact.groups.begin(), contact.groups.end(), event->old_id,
                             event->new_id);
            }
        }
    }
    PostEvent(std::move(event));
    return 1;
}

// Applies a conference event to the stored conference and forwards it only if it fits the state;
// otherwise it returns 0 and posts nothing. LeaveConference and DeclineConference call it directly
// with a close event of their own, so it must not be entered with the list lock held.
intptr_t ImAccount::ConfEvent(const ConfEventRecord& report) {
    const uint32_t kind = static_cast<uint32_t>(report.kind);
    // Relies on the kinds from kImConfInvited to kImConfLeft being consecutive; these are the ones
    // that must name a participant.
    const bool about_participant = kind >= kImConfInvited && kind <= kImConfLeft;
    if (report.conference_id == nullptr ||
        (about_participant && report.participant_id == nullptr)) {
        return 0;
    }
    auto event = std::make_unique<ImConfEventCommand>();
    event->kind = kind;
    event->conference = Text(report.conference_id);
    event->participant = Text(report.participant_id);
    event->text = Text(report.text);
    {
        std::lock_guard lock(list_lock_);
        auto conference =
            std::find_if(conferences_.begin(), conferences_.end(),
                         [&](const ImConference& c) { return c.id == event->conference; });
        if (kind == kImConfOpened) {
            // A second opening of the same id is refused, as it would create a duplicate entry
            // that lookups never reach.
            if (conference != conferences_.end()) {
                return 0;
            }
            conferences_.push_back(ImConference{event->conference, {}, {}, {}});
        } else if (conference == conferences_.end()) {
            // Every kind except an opening needs a listed conference. This also absorbs the second
            // of two close events.
            return 0;
        } else if (kind == kImConfClosed) {
            conferences_.erase(conference);
        } else if (about_participant) {
            const std::string& p = event->participant;
            const bool joined = Contains(conference->participants, p);
            const bool invited = Contains(conference->invited, p);
            // Calls FindContact under the lock that is already held, as the finders require.
            const bool known = FindContact(p) != nullptr;
            if (kind == kImConfInvited) {
                // Only a listed contact can be invited, and not one who has already joined or been
                // invited.
                if (joined || invited || !known) {
                    return 0;
                }
                conference->invited.push_back(p);
            } else if (kind == kImConfJoined) {
                // The own login is refused, so the participant list holds the others only.
                if (joined || !known || p == credentials_->login) {
                    return 0;
                }
                conference->participants.push_back(p);
                // Joining moves the name from one list to the other: with participants a and
                // invited b, b's joining gives participants a, b and nobody invited.
                EraseAll(conference->invited, p);
            } else {
                // Leaving also covers someone who was invited but never joined, so both lists are
                // cleared of the name; a name in neither list is refused.
                if (!joined && !invited) {
                    return 0;
                }
                EraseAll(conference->participants, p);
                EraseAll(conference->invited, p);
            }
        }
    }
    // A kind that matches none of the branches changes nothing but is still forwarded when its
    // conference is listed.
    PostEvent(std::move(event));
    return 1;
}

// Enters a conference that a contact invites the user to, before the user has answered.
// DeclineConference later removes the entry through ConfEvent, while AcceptConference leaves it in
// place.
intptr_t ImAccount::ConfInvite(const ConfInviteRecord& report) {
    if (report.conference_id == nullptr || report.inviter_id == nullptr) {
        return 0;
    }
    auto event = std::make_unique<ImConfInviteCommand>();
    event->conference = Text(report.conference_id);
    event->inviter = Text(report.inviter_id);
    event->text = Text(report.text);
    event->network2 = network_type_ == kImNetworkMsn;
    {
        std::lock_guard lock(list_lock_);
        const bool known_conference =
            std::any_of(conferences_.begin(), conferences_.end(),
                        [&](const ImConference& c) { return c.id == event->conference; });
        // Refused with 0 when the inviter is not a listed contact or the conference id is already
        // taken, so a repeated invitation gives no second event.
        if (FindContact(event->inviter) == nullptr || known_conference) {
            return 0;
        }
        // The inviter counts as present from the start, so a later joined event for the same
        // person is refused as a repeat.
        conferences_.push_back(
            ImConference{event->conference, event->inviter, {event->inviter}, {}});
    }
    PostEvent(std::move(event));
    return 1;
}

intptr_t ImAccount::Terminated() {
    // Wakes FinishUnload, which calls the plug-in's Unload only after this signal. A report that
    // comes in after the deadline no longer leads to that call.
    terminated_.Set();
    return 0;
}

}  // namespace torvex
