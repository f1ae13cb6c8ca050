#include "deskshare/ds_keymap.h"

#include <optional>

namespace torvex {
namespace {

// Keysyms first..last that press their own key, or the keys from `to` on. The keypad's space,
// tab and F1 to F4 have no keys of their own on today's keyboards: the main ones are pressed.
struct KeyRange {
    uint32_t first;
    uint32_t last;
    uint32_t to;  // 0: the keysym's own key
};

constexpr KeyRange kKeyTable[] = {
    {0xFF08, 0xFF09, 0},       // BackSpace, Tab
    {0xFF0B, 0xFF0B, 0},       // Clear
    {0xFF0D, 0xFF0D, 0},       // Return
    {0xFF13, 0xFF13, 0},       // Pause
    {0xFF1B, 0xFF1B, 0},       // Escape
    {0xFFFF, 0xFFFF, 0},       // Delete
    {0xFF21, 0xFF21, 0},       // Kanji
    {0xFF2E, 0xFF2E, 0},       // Kana_Shift
    {0xFF50, 0xFF57, 0},       // Home, Left, Up, Right, Down, Prior, Next, End
    {0xFF60, 0xFF63, 0},       // Select, Print, Execute, Insert
    {0xFF6A, 0xFF6B, 0},       // Help, Break
    {0xFF80, 0xFF80, 0x0020},  // KP_Space
    {0xFF89, 0xFF89, 0xFF09},  // KP_Tab
    {0xFF8D, 0xFF8D, 0},       // KP_Enter
    {0xFF91, 0xFF94, 0xFFBE},  // KP_F1 to KP_F4
    {0xFF95, 0xFF9F, 0},       // KP_Home to KP_Delete
    {0xFFAA, 0xFFAF, 0},       // KP_Multiply to KP_Divide
    {0xFFB0, 0xFFB9, 0},       // KP_0 to KP_9
    {0xFFBE, 0xFFD5, 0},       // F1 to F24
    {0xFFE1, 0xFFE4, 0},       // Shift_L, Shift_R, Control_L, Control_R
    {0xFFE9, 0xFFEA, 0},       // Alt_L, Alt_R
};

bool IsPrintable(uint32_t keysym) {
    return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
}

// The key a non-printable keysym presses, or 0 when it has none.
uint32_t TableKey(uint32_t keysym) {
    for (const KeyRange& range : kKeyTable) {
        if (keysym >= range.first && keysym <= range.last) {
            return range.to == 0 ? keysym : range.to + (keysym - range.first);
        }
    }
    return 0;
}

}  // namespace

void DSKeymap::KeyEvent(uint32_t keysym, bool down) {
    if (IsPrintable(keysym)) {
        TypeThroughLayout(keysym, down);
        return;
    }
    const uint32_t key = TableKey(keysym);
    if (key != 0) {
        desktop_.InjectKey(key, down);
    }
}

void DSKeymap::TypeThroughLayout(uint32_t keysym, bool down) {
    const std::optional<platform::KeyLevel> level = desktop_.LevelOf(keysym);
    if (!level) {
        return;
    }
    bool pressed_alt_graph = false;
    bool pressed_shift = false;
    bool released_left = false;
    bool released_right = false;
    if (down) {
        if (level->alt_graph && !desktop_.IsKeyDown(kAltGraph)) {
            desktop_.InjectKey(kAltGraph, true);
            pressed_alt_graph = true;
        }
        if (level->shift) {
            if (!desktop_.IsKeyDown(kShiftL) && !desktop_.IsKeyDown(kShiftR)) {
                desktop_.InjectKey(kShiftL, true);
                pressed_shift = true;
            }
        } else {
            released_left = desktop_.IsKeyDown(kShiftL);
            if (released_left) {
                desktop_.InjectKey(kShiftL, false);
            }
            released_right = desktop_.IsKeyDown(kShiftR);
            if (released_right) {
                desktop_.InjectKey(kShiftR, false);
            }
        }
    }
    desktop_.InjectKey(keysym, down);
    if (released_right) {
        desktop_.InjectKey(kShiftR, true);
    }
    if (released_left) {
        desktop_.InjectKey(kShiftL, true);
    }
    if (pressed_shift) {
        desktop_.InjectKey(kShiftL, false);
    }
    if (pressed_alt_graph) {
        desktop_.InjectKey(kAltGraph, false);
    }
}

void DSKeymap::ReleaseModifiers() {
    for (const uint32_t key : {kShiftL, kControlL, kAltL, kShiftR, kControlR, kAltR, kAltGraph}) {
        if (desktop_.IsKeyDown(key)) {
            desktop_.InjectKey(key, false);
        }
    }
}

void DSKeymap::SwitchLocksOff() {
    for (const uint32_t key : {kCapsLock, kScrollLock}) {
        if (desktop_.IsLockOn(key)) {
            desktop_.InjectKey(key, true);
            desktop_.InjectKey(key, false);
        }
    }
}

}  // namespace torvex
