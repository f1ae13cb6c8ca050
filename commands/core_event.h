#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace torvex {

// What an event tells the user interface. Codes 4, 5, 34, 35 and 39 are never posted and the user
// interface ignores them.
inline constexpr uint32_t CEV_PRESENCE = 0;
inline constexpr uint32_t CEV_PEER_ADDED_CONTACT = 1;
inline constexpr uint32_t CEV_CONTACT_REMOVED = 2;
inline constexpr uint32_t CEV_CONTACT_RECEIVED = 3;
inline constexpr uint32_t CEV_NEWCALL = 6;
inline constexpr uint32_t CEV_CALLCONNECTED = 7;
inline constexpr uint32_t CEV_GROUPS_CHANGED = 8;
inline constexpr uint32_t CEV_CONTACT_MOVED = 9;
inline constexpr uint32_t CEV_CALLENDED = 10;
inline constexpr uint32_t CEV_CALLONHOLD = 11;
inline constexpr uint32_t CEV_CONTACT_BLOCKED = 12;
inline constexpr uint32_t CEV_CONTACT_DELETED = 13;
inline constexpr uint32_t CEV_CONTACT_UPDATED = 14;
inline constexpr uint32_t CEV_CALLPROFILEUPDATE = 15;
inline constexpr uint32_t CEV_CONTACT_UNREACHABLE = 16;
inline constexpr uint32_t CEV_SIP_CONTACT_ADDED = 17;
inline constexpr uint32_t CEV_IM_SEARCH = 18;
inline constexpr uint32_t CEV_WEATHER = 19;
inline constexpr uint32_t CEV_CONFCALLENDED = 20;
inline constexpr uint32_t CEV_PROVIDER_STATE = 21;
inline constexpr uint32_t CEV_ADDRESS_BOOK_CHANGED = 22;
inline constexpr uint32_t CEV_VOICEMAIL_DATA = 23;
inline constexpr uint32_t CEV_LEAVE_VOICEMAIL = 24;
inline constexpr uint32_t CEV_NEW_VOICEMAIL = 25;
inline constexpr uint32_t CEV_FEED_ADDED = 26;
inline constexpr uint32_t CEV_FEED_DELETED = 27;
inline constexpr uint32_t CEV_INCOMING_IM = 28;
inline constexpr uint32_t CEV_MULTI_IM = 29;
inline constexpr uint32_t CEV_RADIO_STATUS = 30;
inline constexpr uint32_t CEV_CONTACT_REQUEST_ANSWER = 31;
inline constexpr uint32_t CEV_DESKTOP_SHARE_EVENT = 32;
inline constexpr uint32_t CEV_VOICE_CALL = 33;
inline constexpr uint32_t CEV_IMNET_SIGNED_IN = 36;
inline constexpr uint32_t CEV_IMNET_INCOMING_IM = 37;
inline constexpr uint32_t CEV_IMNET_CONTACT_NOTICE = 38;
inline constexpr uint32_t CEV_IMNET_CHAT_REFRESH = 40;
inline constexpr uint32_t CEV_IMNET_TYPING = 41;
inline constexpr uint32_t CEV_IMNET_SIGNED_OUT = 42;
inline constexpr uint32_t CEV_IMNET_CONF_INVITE = 43;
inline constexpr uint32_t CEV_IMNET_CONF_REFRESH = 44;
inline constexpr uint32_t CEV_IMNET_CONF_TEXT = 45;
inline constexpr uint32_t CEV_IMNET_NUDGE = 46;
inline constexpr uint32_t CEV_WB_REQUEST = 47;
inline constexpr uint32_t CEV_WB_REJECT = 48;
inline constexpr uint32_t CEV_WB_ACCEPT = 49;
inline constexpr uint32_t CEV_WB_DATA = 50;
inline constexpr uint32_t CEV_WB_REINVITE = 51;
inline constexpr uint32_t CEV_CALL_HELD_BY_PEER = 52;
inline constexpr uint32_t CEV_CALL_RESUMED_BY_PEER = 53;

// Base of the events the core hands to the user interface. An event owns its data; whoever
// receives it owns the event. Each poster derives the class that carries what its receiver needs.
class CoreEvent {
public:
    explicit CoreEvent(uint32_t type) : type_(type) {}
    virtual ~CoreEvent() = default;

    CoreEvent(const CoreEvent&) = delete;
    CoreEvent& operator=(const CoreEvent&) = delete;

    uint32_t GetType() const { return type_; }

private:
    uint32_t type_;
};

// A contact signed in, changed presence, or became reachable again.
class PresenceEvent : public CoreEvent {
public:
    PresenceEvent(std::string cid, std::string gid, std::string group_name, uint32_t presence)
        : CoreEvent(CEV_PRESENCE),
          cid(std::move(cid)),
          gid(std::move(gid)),
          group_name(std::move(group_name)),
          presence(presence) {}

    std::string cid;
    std::string gid;
    std::string group_name;
    uint32_t presence;        // PresenceState
    uint8_t came_online = 1;  // the notice is a sign-in
    uint8_t blocked = 0;      // the user has blocked the contact
};

// A contact stopped answering; its sessions were ended.
class ContactUnreachableEvent : public CoreEvent {
public:
    ContactUnreachableEvent(std::string cid, std::string gid, std::string group_name)
        : CoreEvent(CEV_CONTACT_UNREACHABLE),
          cid(std::move(cid)),
          gid(std::move(gid)),
          group_name(std::move(group_name)) {}

    std::string cid;
    std::string gid;
    std::string group_name;  // empty when no group has the GID
};

}  // namespace torvex
