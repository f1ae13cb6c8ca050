#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/desktop.h"
#include "platform/desktop/x11_connection.h"

namespace torvex::platform {

// Keys and pointer driven through the X server's test extension, on a connection of its own
// that any thread may use, one call at a time.
class X11Input {
public:
    std::optional<KeyLevel> LevelOf(uint32_t keysym);
    bool IsKeyDown(uint32_t keysym);
    bool IsLockOn(uint32_t keysym);
    void InjectKey(uint32_t keysym, bool down);
    void MovePointer(int x, int y);
    void PressButton(PointerButton button, bool down);
    void TurnWheel(int delta);

private:
    // The connection, opened at first use; null without an X server or its test extension.
    _XDisplay* Connection();

    std::mutex lock_;
    std::unique_ptr<X11Connection> connection_;
    bool usable_ = false;
};

}  // namespace torvex::platform
