// The handlers of the peers' whiteboard documents.

#include "core/app_core.h"
#include "core/command_dispatch.h"

namespace torvex {

void RegisterWhiteboardCommands(CommandTable& table) {
    table.Register(CMD_WB_REQUEST, &AppCore::OnWBRequest);
    table.Register(CMD_WB_REJECT, &AppCore::OnWBReject);
    table.Register(CMD_WB_ACCEPT, &AppCore::OnWBAccept);
    table.Register(CMD_WB_DATA, &AppCore::OnWBData);
    table.Register(CMD_WB_REINVITE, &AppCore::OnWBReinvite);
}

}  // namespace torvex
