#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shape_window.h"

namespace torvex {

// Display styles of a segment display.
inline constexpr uint32_t SEG_PROPORTIONAL = 4;  // keep the characters' shape, centred
inline constexpr uint32_t SEG_HIDE_OFF = 8;      // segments that are off are not drawn
inline constexpr uint32_t SEG_SOFT = 16;         // edges blended a quarter with the background

// One character of the display in its own units (83 high): its segments' outlines, and which
// of them are on.
struct SegmentChar {
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };

    int32_t width = 0;  // 49 for a digit, 18 for the colon-and-dot character
    uint16_t bits = 0;  // bit i set: segment i is on
    bool hide_off = false;
    std::vector<std::vector<Point>> outlines;  // one per segment, in segment order
};

inline constexpr int32_t kSegmentCharHeight = 83;

// The character for c (a digit, " ", "-", ":" or "."), or none: such a character is not shown
// and takes no room.
std::optional<SegmentChar> DefineSegmentChar(char c, uint32_t style);

// A text drawn as seven-segment characters scaled to the window's size. What it paints goes to
// a shape window, which shows only the painted segments over what lies behind it. User-interface
// thread.
class SegmentDisplay {
public:
    // The window is width x height pixels.
    SegmentDisplay(std::unique_ptr<platform::ShapeWindow> window, int width, int height);

    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    // Off and on colours, 0xRRGGBB.
    void SetColor(uint32_t off, uint32_t on);
    // False, and nothing changed, when both sets share a flag.
    bool ModifyDisplayStyle(uint32_t remove, uint32_t add);
    uint32_t Style() const { return style_; }
    // A transparent display paints no background: only its segments cover what lies behind.
    void SetTransparent(bool transparent);
    // Paints again.
    void Redraw();

    // The outlines one paint draws, in window pixels.
    std::vector<platform::FilledOutline> Paint();

    platform::ShapeWindow& Window() { return *window_; }

private:
    void BuildChars();

    std::unique_ptr<platform::ShapeWindow> window_;
    int width_;
    int height_;
    std::string text_;
    bool modified_ = true;
    std::vector<SegmentChar> chars_;
    uint32_t off_colour_ = 0x003400;
    uint32_t on_colour_ = 0x00FF00;
    uint32_t background_ = 0x000000;
    uint32_t style_ = SEG_PROPORTIONAL | SEG_SOFT;
    bool transparent_ = false;
};

}  // namespace torvex
