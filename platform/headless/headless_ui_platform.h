#pragma once

#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/ui_platform.h"

namespace torvex::platform {

// The display-free set: nothing to open, and every part open for a test to drive.
class HeadlessUiPlatform : public UiPlatform {
public:
    HeadlessLoop loop;
    HeadlessUiToolkit toolkit;
    HeadlessSkin skin;

    bool InitKits() override { return true; }
    bool HasDisplay() const override { return false; }
    Loop& GetLoop() override { return loop; }
    UiToolkit& Toolkit() override { return toolkit; }
    Skin& GetSkin() override { return skin; }
};

}  // namespace torvex::platform
