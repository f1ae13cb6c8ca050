#pragma once

#include <string>
#include <utility>

#include "core/commands/core_event.h"

namespace torvex {

// TODO(scaffold): the call events the main window reads; their posters come with the calls' own
// issues, which may add to them.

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
