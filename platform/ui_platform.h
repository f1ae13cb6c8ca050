#pragma once

#include "platform/loop.h"
#include "platform/skin.h"
#include "platform/ui_toolkit.h"

namespace torvex::platform {

// One whole set of user-interface implementations, the desktop's or the display-free one, chosen
// once when the program starts. The loop, the toolkit and the skinning kit may be made before
// InitKits; nothing may be shown before it succeeded.
class UiPlatform {
public:
    virtual ~UiPlatform() = default;

    // Readies everything windows need (for the desktop: the connection to the display). False
    // when no window can be shown.
    virtual bool InitKits() = 0;

    // True for the desktop set, whose windows the user sees; false for the display-free one.
    virtual bool HasDisplay() const = 0;

    virtual Loop& GetLoop() = 0;
    virtual UiToolkit& Toolkit() = 0;
    virtual Skin& GetSkin() = 0;
};

}  // namespace torvex::platform
