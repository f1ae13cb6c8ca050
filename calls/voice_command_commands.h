#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// What the voice-command engine decided: a command id, or -1 with a telephone number to call.
class VoiceResultCommand : public CoreCommand {
public:
    VoiceResultCommand(int32_t id, std::string text)
        : CoreCommand(CMD_VOICE_COMMAND), id(id), text(std::move(text)) {}

    int32_t id;
    std::string text;
};

// A call or a voicemail recording starts (resume false) or ends (resume true).
class VoicePauseResumeCommand : public CoreCommand {
public:
    explicit VoicePauseResumeCommand(bool resume)
        : CoreCommand(CMD_VOICE_COMMAND_PAUSE), resume(resume) {}

    bool resume;
};

}  // namespace torvex
