#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/commands/core_event.h"

namespace torvex {

// TODO(scaffold): the events of the contact answers; their posters come with the answers' own
// issue, which may add to them.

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
