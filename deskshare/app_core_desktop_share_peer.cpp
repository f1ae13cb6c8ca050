#include "core/app_core.h"

namespace torvex {

// TODO(scaffold): the desktop-sharing session's own issue aborts the session here when its peer
// is that contact; the scaffold session knows no peer.
void AppCore::StopDesktopShareWithPeer(const std::string& /*cid*/) {}

}  // namespace torvex
