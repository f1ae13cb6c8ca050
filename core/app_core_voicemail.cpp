// The voice-mail commands the worker runs.

#include "calls/voicemail_commands.h"
#include "core/app_core.h"
#include "core/command_dispatch.h"

namespace torvex {

void RegisterVoicemailCommands(CommandTable& table) {
    table.Register(CMD_SEND_VOICEMAIL, &AppCore::SendVoicemail);
    table.Register(CMD_GET_VOICEMAIL, &AppCore::GetVoicemail);
    table.Register(CMD_DELETE_VOICEMAIL, &AppCore::DeleteVoicemail);
    table.Register(CMD_FORWARD_VOICEMAIL, &AppCore::ForwardVoicemail);
}

}  // namespace torvex
