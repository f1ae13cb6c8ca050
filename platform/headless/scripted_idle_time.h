#pragma once

#include "platform/idle_time.h"

namespace torvex::platform {

// The idle time a test sets.
class ScriptedIdleTime : public IdleTime {
public:
    std::chrono::milliseconds idle{0};

    std::chrono::milliseconds SinceLastInput() override { return idle; }
};

}  // namespace torvex::platform
