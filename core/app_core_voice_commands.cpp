// The voice commands' two commands and their training window.

#include <string>

#include "calls/voice_command_commands.h"
#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "platform/thread_check.h"

namespace torvex {

void RegisterVoiceCommandCommands(CommandTable& table, AppCore& core) {
    table.Register(CMD_VOICE_COMMAND, core, &AppCore::OnVoiceCommand);
    table.Register(CMD_VOICE_COMMAND_PAUSE, core, &AppCore::OnVoiceCommandsPauseResume);
}

void AppCore::OnVoiceCommand(VoiceResultCommand& command) {
    TORVEX_ASSERT_THREAD(OnWorkerThread());
    voice_commands_.OnCommand(command);
}

void AppCore::OnVoiceCommandsPauseResume(VoicePauseResumeCommand& command) {
    TORVEX_ASSERT_THREAD(OnWorkerThread());
    voice_commands_.OnPauseResume(command);
}

void AppCore::RunVoiceTraining(void* parent) {
    voice_commands_.RunTraining(parent);
}

}  // namespace torvex
