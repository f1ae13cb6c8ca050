#include <memory>

#include "core/app_core.h"
#include "core/commands/command_codes.h"

namespace torvex {

void AppCore::PostDesktopShareStop() {
    if (worker_ != nullptr) {
        worker_->Post(std::make_unique<CoreCommand>(CMD_STOP_DESKTOP_SHARE));
    }
}

void AppCore::StopDesktopShareWithPeer(const std::string& /*cid*/) {
    // TODO(scaffold): the desktop sharing's own issue ends a session with the contact here.
}

}  // namespace torvex
