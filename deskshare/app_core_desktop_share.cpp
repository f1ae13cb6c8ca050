#include "core/app_core.h"

namespace torvex {

void AppCore::StopDesktopShareWithPeer(const std::string& /*cid*/) {
    // TODO(scaffold): the desktop sharing's own issue ends a session with the contact here.
}

}  // namespace torvex
