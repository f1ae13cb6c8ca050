#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// The events through which the contact answers tell the user interface what changed.

// A contact joined the contact list.
class ContactReceivedEvent : public CoreEvent {
public:
    explicit ContactReceivedEvent(std::string cid = {})
        : CoreEvent(CEV_CONTACT_RECEIVED), cid(std::move(cid)) {}

    std::string cid;
};

// A contact moved to another group.
class ContactMovedEvent : public CoreEvent {
public:
    ContactMovedEvent(std::string cid, std::string gid)
        : CoreEvent(CEV_CONTACT_MOVED), cid(std::move(cid)), gid(std::move(gid)) {}

    std::string cid;
    std::string gid;
};

// A group's deletion was answered, or its request could not start (ok 0) (CEV_GROUPS_CHANGED).
class GroupsChangedEvent : public CoreEvent {
public:
    GroupsChangedEvent(std::string gid, uint8_t ok)
        : CoreEvent(CEV_GROUPS_CHANGED), gid(std::move(gid)), ok(ok) {}

    std::string gid;
    uint8_t ok;
};

// An address-book entry lost its link to a contact.
class AddressBookChangedEvent : public CoreEvent {
public:
    explicit AddressBookChangedEvent(std::string cid = {})
        : CoreEvent(CEV_ADDRESS_BOOK_CHANGED), cid(std::move(cid)) {}

    std::string cid;
};

// The user blocked or unblocked a contact.
class ContactBlockedEvent : public CoreEvent {
public:
    ContactBlockedEvent() : CoreEvent(CEV_CONTACT_BLOCKED) {}

    std::string gid;
    std::string cid;
    uint8_t blocked = 0;  // 1 blocked, 0 unblocked
    int32_t presence = 0;
    uint8_t unreachable = 0;
};

// A contact left the contact list.
class ContactDeletedEvent : public CoreEvent {
public:
    explicit ContactDeletedEvent(std::string cid = {})
        : CoreEvent(CEV_CONTACT_DELETED), cid(std::move(cid)) {}

    std::string cid;
};

// A contact's profile changed.
class ContactUpdatedEvent : public CoreEvent {
public:
    explicit ContactUpdatedEvent(std::string cid = {})
        : CoreEvent(CEV_CONTACT_UPDATED), cid(std::move(cid)) {}

    std::string cid;
};

}  // namespace torvex
