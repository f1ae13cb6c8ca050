/*
 * Looks up key state and sends made-up key, button and motion events through XTEST. Each public
 * call takes lock_, gets the shared connection from Connection and, if there is none, does nothing
 * or answers no. Calls that send events end with a flush, since nothing else on this connection
 * would push the requests out soon.
 */
#include "platform/desktop/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

namespace torvex::platform {

// Call with lock_ held. A failed first try is remembered as well: connection_ stays set and
// usable_ false, so later calls return null without trying again.
_XDisplay* X11Input::Connection() {
    if (!connection_) {
        connection_ = std::make_unique<X11Connection>();
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        usable_ = connection_->Get() != nullptr &&
                  XTestQueryExtension(connection_->Get(), &event_base, &error_base, &major,
                                      &minor) != False;
    }
    return usable_ ? connection_->Get() : nullptr;
}

std::optional<KeyLevel> X11Input::LevelOf(uint32_t keysym) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display == nullptr) {
        return std::nullopt;
    }
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (key == 0) {
        return std::nullopt;
    }
    // Levels of the first group: plain, Shift, AltGr, Shift and AltGr.
    for (unsigned level = 0; level < 4; ++level) {
        // The level's low bit is Shift and the next one AltGr, so level 3 gives both. A symbol
        // that is only in another group gives no level.
        if (XkbKeycodeToKeysym(display, key, 0, static_cast<int>(level)) == keysym) {
            return KeyLevel{(level & 1) != 0, (level & 2) != 0};
        }
    }
    return std::nullopt;
}

bool X11Input::IsKeyDown(uint32_t keysym) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display == nullptr) {
        return false;
    }
    const KeyCode key = XKeysymToKeycode(display, keysym);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // One bit per key code: key 38 is bit 6 of byte 4. Code 0 means no key carries the symbol.
    return key != 0 && (keys[key / 8] & (1 << (key % 8))) != 0;
}

bool X11Input::IsLockOn(uint32_t keysym) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display == nullptr) {
        return false;
    }
    // Caps Lock has a modifier bit of its own in the core protocol; the other two are read from
    // their keyboard indicators.
    if (keysym == XK_Caps_Lock) {
        XkbStateRec state{};
        return XkbGetState(display, XkbUseCoreKbd, &state) == Success &&
               (state.locked_mods & LockMask) != 0;
    }
    const char* indicator = keysym == XK_Scroll_Lock ? "Scroll Lock"
                            : keysym == XK_Num_Lock  ? "Num Lock"
                                                     : nullptr;
    Bool on = False;
    return indicator != nullptr &&
           XkbGetNamedIndicator(display, XInternAtom(display, indicator, False), nullptr, &on,
                                nullptr, nullptr) != False &&
           on != False;
}

// Sends this one key and no modifiers; LevelOf tells which ones the symbol needs.
void X11Input::InjectKey(uint32_t keysym, bool down) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display == nullptr) {
        return;
    }
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (key != 0) {
        XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
        XFlush(display);
    }
}

void X11Input::MovePointer(int x, int y) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display != nullptr) {
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    }
}

void X11Input::PressButton(PointerButton button, bool down) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display != nullptr) {
        // The enumerator's value is used as the X button number.
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), down ? True : False,
                             CurrentTime);
        XFlush(display);
    }
}

void X11Input::TurnWheel(int delta) {
    std::lock_guard lock(lock_);
    Display* display = Connection();
    if (display == nullptr || delta == 0) {
        return;
    }
    // Buttons 4 and 5 are the wheel's notches upwards and downwards.
    const unsigned button = delta > 0 ? 4 : 5;
    // A press and a release for each full 120, and at least one for a smaller turn: 300 gives 2
    // notches, 50 gives 1.
    for (int notch = 0; notch < std::max(1, std::abs(delta) / 120); ++notch) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XFlush(display);
}

}  // namespace torvex::platform
