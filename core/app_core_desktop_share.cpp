// The registration of the desktop share's commands.

#include "core/app_core.h"
#include "core/command_dispatch.h"

namespace torvex {

void RegisterDesktopShareCommands(CommandTable& table, AppCore& core) {
    table.Register(CMD_REQUEST_DESKTOP_SHARE, core, &AppCore::OnDesktopShareRequest);
    table.Register(CMD_STOP_DESKTOP_SHARE, core, &AppCore::OnStopDesktopShare);
    table.Register(CMD_DESKTOP_SHARE_OFFER, core, &AppCore::OnDesktopShareOffer);
    table.Register(CMD_DESKTOP_SHARE_STOPPED, core, &AppCore::OnDesktopShareStopped);
    table.Register(CMD_DESKTOP_SHARE_ABORTED, core, &AppCore::OnDesktopShareAborted);
    table.Register(CMD_DESKTOP_SHARE_UPDATE, core, &AppCore::OnDesktopShareUpdate);
    table.Register(CMD_START_DESKTOP_SHARE, core, &AppCore::OnDesktopShareStart);
    table.Register(CMD_DESKTOP_SHARE_STARTED, core, &AppCore::OnDesktopShareStarted);
    table.Register(CMD_DESKTOP_SHARE_EVENT, core, &AppCore::OnDesktopShareEvent);
    table.Register(CMD_DESKTOP_SHARE_CLOSED, core, &AppCore::OnDesktopShareClosed);
}

}  // namespace torvex
