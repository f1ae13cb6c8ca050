#pragma once

#include "platform/desktop.h"
#include "platform/registry.h"

namespace torvex {

// The key whose values say how the desktop looks while it is shared.
inline constexpr const char* kDisplaySettingsKey = "Software\\torvex\\qviewer";

// What the values below kDisplaySettingsKey ask for, each read as a string value: "ResWidth"
// and "ResHeight" a resolution to switch to (both decimal and not 0); "OptimizeDesktop"
// beginning with Y or y turns off the wallpaper, the pattern, font smoothing and full-window
// dragging at once, else each of "DisableWallpaper", "DisablePattern", "DisableFontSmoothing"
// and "DisableFullWindowDrag" turns off its own. A missing value, or one of another type,
// changes nothing.
platform::SharingSettings ReadDisplaySettings(platform::Registry& registry);

}  // namespace torvex
