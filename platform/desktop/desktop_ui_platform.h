#pragma once

#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_skin.h"
#include "platform/desktop/desktop_toolkit.h"
#include "platform/desktop/desktop_ui_toolkit.h"
#include "platform/ui_platform.h"

namespace torvex::platform {

// The desktop's set: GTK windows with WebKitGTK views on the GLib main loop.
class DesktopUiPlatform : public UiPlatform {
public:
    bool InitKits() override { return InitDesktopToolkit(); }
    bool HasDisplay() const override { return true; }
    Loop& GetLoop() override { return loop_; }
    UiToolkit& Toolkit() override { return toolkit_; }
    Skin& GetSkin() override { return skin_; }

private:
    DesktopLoop loop_;
    DesktopUiToolkit toolkit_;
    DesktopSkin skin_;
};

}  // namespace torvex::platform
