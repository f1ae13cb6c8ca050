#pragma once

#include "platform/idle_time.h"

namespace torvex::platform {

// The X server's own count of the time since the last input event (the screen saver extension).
class XssIdleTime : public IdleTime {
public:
    std::chrono::milliseconds SinceLastInput() override;
};

}  // namespace torvex::platform
