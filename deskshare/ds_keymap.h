#pragma once

#include <cstdint>

#include "platform/desktop.h"

namespace torvex {

// Turns a viewer's KeyEvents (X keysyms) into key presses on the local desktop. A printable
// symbol is typed through the desktop's keyboard layout, with Shift and AltGr pressed or
// released around the key as the layout needs, so it arrives with exactly the modifiers its
// character needs whatever the viewer's own modifier events left behind; the modifiers held
// before are put back afterwards. Other keys are taken from a fixed table; the rest (Caps_Lock,
// Num_Lock, Meta, Super, ...) are ignored.
class DSKeymap {
public:
    static constexpr uint32_t kShiftL = 0xFFE1;
    static constexpr uint32_t kShiftR = 0xFFE2;
    static constexpr uint32_t kControlL = 0xFFE3;
    static constexpr uint32_t kControlR = 0xFFE4;
    static constexpr uint32_t kAltL = 0xFFE9;
    static constexpr uint32_t kAltR = 0xFFEA;
    static constexpr uint32_t kAltGraph = 0xFE03;  // ISO_Level3_Shift
    static constexpr uint32_t kCapsLock = 0xFFE5;
    static constexpr uint32_t kScrollLock = 0xFF14;

    explicit DSKeymap(platform::Desktop& desktop) : desktop_(desktop) {}

    void KeyEvent(uint32_t keysym, bool down);
    // Releases every modifier key that is down.
    void ReleaseModifiers();
    // Turns Caps Lock and Scroll Lock off, so that the viewer's keys arrive as it typed them.
    void SwitchLocksOff();

private:
    void TypeThroughLayout(uint32_t keysym, bool down);

    platform::Desktop& desktop_;
};

}  // namespace torvex
