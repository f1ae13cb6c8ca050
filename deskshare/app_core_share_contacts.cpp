#include "core/app_core.h"

namespace torvex {

// TODO(scaffold): the desktop share's issue ends its session here.
void AppCore::AbortDesktopShare() {}

}  // namespace torvex
