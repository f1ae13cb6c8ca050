#pragma once

#include <string>
#include <utility>
#include <vector>

#include "commands/core_event.h"

namespace torvex {

// A call between users rings here.
class NewCallEvent : public CoreEvent {
public:
    NewCallEvent(std::string key, std::string who, std::string name, std::string peer_id,
                 std::vector<std::string> participants = {})
        : CoreEvent(CEV_NEWCALL),
          key(std::move(key)),
          who(std::move(who)),
          name(std::move(name)),
          peer_id(std::move(peer_id)),
          participants(std::move(participants)) {}

    std::string key;
    std::string who;                        // the caller's login, as the invitation names it
    std::string name;                       // the contact's first name, a blank and its last name
    std::string peer_id;                    // the contact's CID
    std::vector<std::string> participants;  // of a conference invitation
};

// What happened to the call of the key: connected (CEV_CALLCONNECTED), ended by the peer or the
// system (CEV_CALLENDED), held because another call was answered (CEV_CALLONHOLD), or held by the
// peer and taken back (CEV_CALL_HELD_BY_PEER, CEV_CALL_RESUMED_BY_PEER).
class CallKeyEvent : public CoreEvent {
public:
    CallKeyEvent(uint32_t type, std::string key) : CoreEvent(type), key(std::move(key)) {}

    std::string key;
};

// The peer of the call of the key has a new display name.
class CallProfileUpdateEvent : public CoreEvent {
public:
    CallProfileUpdateEvent(std::string key, std::string name)
        : CoreEvent(CEV_CALLPROFILEUPDATE), key(std::move(key)), name(std::move(name)) {}

    std::string key;
    std::string name;
};

// An unanswered call to a contact ended: the user may leave a voicemail instead.
class LeaveVoicemailEvent : public CoreEvent {
public:
    explicit LeaveVoicemailEvent(std::string cid = {})
        : CoreEvent(CEV_LEAVE_VOICEMAIL), cid(std::move(cid)) {}

    std::string cid;
};

// A spoken command asked to call a telephone number.
class VoiceCallEvent : public CoreEvent {
public:
    explicit VoiceCallEvent(std::string number = {})
        : CoreEvent(CEV_VOICE_CALL), number(std::move(number)) {}

    std::string number;
};

}  // namespace torvex
