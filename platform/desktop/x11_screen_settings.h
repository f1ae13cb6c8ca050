#pragma once

#include <optional>

#include "platform/desktop.h"

namespace torvex::platform {

// The X server's settings that sharing changes, and what they were before: the screen saver
// (the core one and display power management), the screen size through RANDR, and the
// wallpaper, which a wallpaper setter leaves as the root window's background and names in the
// root's _XROOTPMAP_ID. The desktop pattern, font smoothing and full-window dragging belong to
// each desktop environment's own settings, which no X request changes: they are left as they
// are and logged.
class X11ScreenSettings {
public:
    void Apply(const SharingSettings& settings);
    void Restore();

private:
    struct ScreenSaver {
        int timeout = 0;
        int interval = 0;
        int prefer_blanking = 0;
        int allow_exposures = 0;
    };
    struct Size {
        int index = 0;
        unsigned short rotation = 0;
    };

    std::optional<ScreenSaver> screen_saver_;
    bool power_saving_was_on_ = false;
    std::optional<Size> size_;
    std::optional<unsigned long> wallpaper_;
};

}  // namespace torvex::platform
