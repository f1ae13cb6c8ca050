#pragma once

#include <chrono>

namespace torvex::platform {

// How long the user of this session has left mouse and keyboard alone. Used on the
// user-interface thread.
class IdleTime {
public:
    virtual ~IdleTime() = default;

    // Zero when it cannot be told.
    virtual std::chrono::milliseconds SinceLastInput() = 0;
};

}  // namespace torvex::platform
