#pragma once

#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// A fetched voice mail lies in its file (CEV_VOICEMAIL_DATA).
class VoicemailDataEvent : public CoreEvent {
public:
    VoicemailDataEvent(std::string id, std::string path)
        : CoreEvent(CEV_VOICEMAIL_DATA), id(std::move(id)), path(std::move(path)) {}

    std::string id;
    std::string path;
};

}  // namespace torvex
