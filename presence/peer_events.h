#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// A contact left a voicemail.
class VoicemailNoticeEvent : public CoreEvent {
public:
    VoicemailNoticeEvent(std::string vmid = {}, std::string login_id = {})
        : CoreEvent(CEV_NEW_VOICEMAIL), vmid(std::move(vmid)), login_id(std::move(login_id)) {}

    std::string vmid;
    std::string login_id;  // the sender's
};

// Another user asked to become a contact.
class RequestReceivedEvent : public CoreEvent {
public:
    explicit RequestReceivedEvent(std::string rid = {})
        : CoreEvent(CEV_PEER_ADDED_CONTACT), rid(std::move(rid)) {}

    std::string rid;
};

// A request the user sent was accepted or rejected.
class RequestAnsweredEvent : public CoreEvent {
public:
    explicit RequestAnsweredEvent(std::string rid = {})
        : CoreEvent(CEV_CONTACT_REMOVED), rid(std::move(rid)) {}

    std::string rid;
};

// A request the user received was withdrawn by its sender.
class RequestCancelledEvent : public CoreEvent {
public:
    RequestCancelledEvent() : CoreEvent(CEV_CONTACT_REQUEST_ANSWER) {}
};

// A chat line from a contact.
class IncomingIMEvent : public CoreEvent {
public:
    IncomingIMEvent(std::string text = {}, std::string login_id = {}, int32_t sound_id = -1)
        : CoreEvent(CEV_INCOMING_IM),
          text(std::move(text)),
          login_id(std::move(login_id)),
          sound_id(sound_id) {}

    std::string text;
    std::string login_id;  // as received, not normalised
    int32_t sound_id;      // -1: none
};

enum MultiIMEventKind : int32_t {
    MULTIIM_INVITE = 0,
    MULTIIM_ACCEPT = 1,
    MULTIIM_DECLINE = 2,
    MULTIIM_STATUS = 4,
    MULTIIM_DATA = 5,
    MULTIIM_END = 6,
};

struct ShortStringPair {
    uint16_t number = 0;
    std::string text;

    bool operator==(const ShortStringPair&) const = default;
};

// The contact whose own address a group-chat document came from.
struct GroupSender {
    std::string cid;
    std::string aid;
};

// Something happened in a group chat; the kind says which fields are filled.
class MultiIMEvent : public CoreEvent {
public:
    MultiIMEvent() : CoreEvent(CEV_MULTI_IM) {}

    std::string key;       // the group chat's
    std::string pkey;      // the invitation's participants key
    std::string login_id;  // the inviter's
    uint16_t status = 2;
    std::string id;    // the participant or sender concerned
    std::string data;  // the chat line
    int32_t sound_id = -1;
    int32_t kind = MULTIIM_INVITE;
    std::map<std::string, ShortStringPair> participants;  // id -> status and name
    GroupSender from;
};

}  // namespace torvex
