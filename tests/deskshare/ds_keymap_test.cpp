/*
 * Checks which key events DSKeymap injects into a desktop for the keysyms a viewer sends. The
 * in-memory desktop writes each injected event to a journal, and the tests compare the lines that
 * follow their own preparations.
 */
#include "deskshare/ds_keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/memory_desktop.h"

namespace torvex {
namespace {

using Lines = std::vector<std::string>;

struct KeyCase {
    const char* name;
    std::vector<uint32_t> held;  // pressed before, and left out of the journal
    uint32_t keysym;
    bool down;
    Lines journal;
};

TEST(DSKeymapTest, KeysArriveWithExactlyTheModifiersTheirSymbolNeeds) {
    // Shift is changed only around a press and then put back, so the desktop again matches what
    // the viewer holds. Either Shift key will do for a capital, and a release goes out without
    // touching modifiers.
    const KeyCase cases[] = {
        {"capital A", {}, 'A', true, {"Shift_L down", "A down", "Shift_L up"}},
        {"its release", {}, 'A', false, {"A up"}},
        {"capital with Shift held", {DSKeymap::kShiftR}, 'A', true, {"A down"}},
        {"small a under the viewer's Shift",
         {DSKeymap::kShiftL},
         'a',
         true,
         {"Shift_L up", "a down", "Shift_L down"}},
        {"Control_R", {}, 0xFFE4, true, {"Control_R down"}},
        {"keypad Home is its own key", {}, 0xFF95, true, {"0xff95 down"}},
        {"keypad Tab presses Tab", {}, 0xFF89, true, {"0xff09 down"}},
        {"keypad F2 presses F2", {}, 0xFF92, false, {"0xffbf up"}},
        {"Caps_Lock is ignored", {}, DSKeymap::kCapsLock, true, {}},
        {"a symbol no key makes", {}, 0xE9, true, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MemoryDesktop desktop(platform::MemoryDesktop::TrueColourLayout(8, 8));
        for (const uint32_t key : c.held) {
            // These keys bypass the keymap, which is created only afterwards. It has to learn from
            // the desktop that they are down.
            desktop.InjectKey(key, true);
        }
        DSKeymap(desktop).KeyEvent(c.keysym, c.down);
        const Lines journal = desktop.Journal();
        // Each held key wrote one line, so the comparison starts after that many.
        EXPECT_EQ(
            Lines(journal.begin() + static_cast<std::ptrdiff_t>(c.held.size()), journal.end()),
            c.journal);
    }
}

TEST(DSKeymapTest, ModifiersAndLocksAreLetGo) {
    platform::MemoryDesktop desktop(platform::MemoryDesktop::TrueColourLayout(8, 8));
    DSKeymap keymap(desktop);
    keymap.KeyEvent(DSKeymap::kControlL, true);
    keymap.KeyEvent(DSKeymap::kAltR, true);
    keymap.KeyEvent('x', true);
    // The lock is set as a state and not by a key press, so it adds no line to the journal.
    desktop.SetLock(DSKeymap::kCapsLock, true);
    keymap.ReleaseModifiers();
    keymap.SwitchLocksOff();
    const Lines journal = desktop.Journal();
    // Skips the three presses above. A lock goes off by a full press and release of its key, while
    // a modifier needs only the release.
    EXPECT_EQ(Lines(journal.begin() + 3, journal.end()),
              (Lines{"Control_L up", "Alt_R up", "Caps_Lock down", "Caps_Lock up"}));
    EXPECT_FALSE(desktop.IsLockOn(DSKeymap::kCapsLock));
    // An ordinary key is no modifier and stays down until its own release arrives.
    EXPECT_TRUE(desktop.IsKeyDown('x'));
}

}  // namespace
}  // namespace torvex
