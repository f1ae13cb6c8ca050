#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rect.h"

namespace torvex::platform {

// How a captured frame holds the screen: rows of width pixels, top row first, each pixel
// bits_per_pixel / 8 bytes in the host's byte order. A true-colour pixel carries red, green and
// blue under the masks; a colour-mapped one (8 bits) is an index into the palette.
struct ScreenLayout {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    int depth = 0;
    bool true_colour = true;
    uint32_t red_mask = 0;
    uint32_t green_mask = 0;
    uint32_t blue_mask = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB per index

    bool operator==(const ScreenLayout&) const = default;
};

// A cursor's picture. The mask has 1 bit per pixel, bit 7 first, rows of MaskRowBytes(); 1 in
// its AND part means the screen shows through. A monochrome cursor's mask holds the AND part
// above the XOR part (1 inverts the screen where the AND part kept it, else gives white); a
// colour cursor has only the AND part and a 0x00RRGGBB colour per pixel, top row first.
struct CursorImage {
    int hotspot_x = 0;
    int hotspot_y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> colours;  // empty for a monochrome cursor

    bool IsColour() const { return !colours.empty(); }
    // Mask rows are padded to whole 16-bit words.
    int MaskRowBytes() const { return (width + 15) / 16 * 2; }
    int MaskHeight() const { return IsColour() ? height : height * 2; }
};

// Names a cursor the desktop has shown; 0 is none.
using CursorHandle = uint32_t;

// What the desktop is made to look like while it is shared, so that it is cheaper to capture
// and send: a resolution to switch to (0 x 0 for none) and the decorations to turn off.
struct SharingSettings {
    int width = 0;
    int height = 0;
    bool no_wallpaper = false;
    bool no_pattern = false;
    bool no_font_smoothing = false;
    bool no_full_window_drag = false;

    bool operator==(const SharingSettings&) const = default;
};

// Whether a symbol is typed with modifiers held, on the keyboard's current layout.
struct KeyLevel {
    bool shift = false;
    bool alt_graph = false;
};

enum class PointerButton { kPrimary = 1, kMiddle = 2, kSecondary = 3 };

// What the desktop tells the screen server of between two update cycles.
class DesktopNotices {
public:
    virtual ~DesktopNotices() = default;

    // Something was drawn there.
    virtual void OnAreaChanged(const Rect& area) = 0;
    // A top-level window of the same size as before now lies at area; it lay at (from_x, from_y).
    virtual void OnWindowMoved(const Rect& area, int from_x, int from_y) = 0;
    // The pointer moved or the cursor changed its picture.
    virtual void OnCursorChanged() = 0;
    // The screen's size or pixel layout changed: the capture must be set up again.
    virtual void OnDisplayChanged() = 0;
    // Another program put text on the clipboard.
    virtual void OnClipboardText(const std::string& text) = 0;
};

// The local desktop as the screen server of desktop sharing sees it: the screen captured into
// frames, notices of what changed on it, the cursor, the clipboard, and input injected as if the
// user typed and moved the pointer. Keys are named by the X keysym of the symbol they carry.
//
// Capture functions run on one thread, the one that calls Open (the server's desktop thread),
// until Close; input, Wake and SetClipboardText may be called from any thread.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Sets the capture up; false when this screen cannot be captured. Capture thread.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The layout of the frames Capture fills. Capture thread, while open.
    virtual ScreenLayout Layout() = 0;
    // False when nothing reports what is drawn, so that changes must be found by polling.
    virtual bool ReportsChanges() = 0;
    // Copies area of the screen, which lies inside it, into the same place of frame (a whole
    // frame in Layout()).
    virtual void Capture(const Rect& area, uint8_t* frame) = 0;
    // Waits until something happens or the time is up, and tells notices of everything that
    // happened meanwhile. Returns early when Wake is called. Capture thread.
    virtual void WaitForNotices(DesktopNotices& notices, std::chrono::milliseconds limit) = 0;
    // Ends the present or next wait early. Any thread.
    virtual void Wake() = 0;

    // The cursor shown now and its picture (null for a handle that names none). Capture thread.
    virtual CursorHandle CurrentCursor() = 0;
    virtual const CursorImage* Cursor(CursorHandle cursor) = 0;
    // Where the pointer's hot spot is on the screen.
    virtual ScreenPoint PointerPosition() = 0;

    // Puts text on the clipboard, where other programs paste it from. Any thread, while open.
    virtual void SetClipboardText(const std::string& text) = 0;

    // Input. Any thread. The modifiers that typing the symbol needs; none when no key on the
    // keyboard produces it.
    virtual std::optional<KeyLevel> LevelOf(uint32_t keysym) = 0;
    virtual bool IsKeyDown(uint32_t keysym) = 0;
    // Whether the lock of a lock key (Caps_Lock, Scroll_Lock) is on.
    virtual bool IsLockOn(uint32_t keysym) = 0;
    // Presses or releases the key that carries the symbol; nothing when no key does.
    virtual void InjectKey(uint32_t keysym, bool down) = 0;
    virtual void MovePointer(int x, int y) = 0;
    // The desktop's own button mapping applies, as for the user's own buttons.
    virtual void PressButton(PointerButton button, bool down) = 0;
    // Turns the wheel by delta / 120 notches, upwards (away from the user) when positive.
    virtual void TurnWheel(int delta) = 0;

    // Ends a running screen saver and keeps it off, then applies what the settings ask and
    // the desktop can change; what it cannot is left as it is and logged. Capture thread.
    virtual void ApplySharingSettings(const SharingSettings& settings) = 0;
    // Puts back everything ApplySharingSettings changed. Capture thread.
    virtual void RestoreSharingSettings() = 0;
};

}  // namespace torvex::platform
