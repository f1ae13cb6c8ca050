#include <string>

#include "core/app_core.h"

namespace torvex {

// TODO(scaffold): the desktop share's issue ends its session here.
void AppCore::AbortDesktopShare() {}
void AppCore::StopDesktopShareWithPeer(const std::string& /*cid*/) {}

}  // namespace torvex
