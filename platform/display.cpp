#include "platform/display.h"

#include <cstdlib>
#include <cstring>

namespace torvex::platform {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool DesktopRequested() {
    const char* headless = std::getenv("TORVEX_HEADLESS");
    if (headless != nullptr && *headless != '\0' && std::strcmp(headless, "0") != 0) {
        return false;
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace torvex::platform
