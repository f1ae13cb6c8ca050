/*
 * Draws text as seven-segment characters made of filled polygons. DefineSegmentChar gives each
 * character its outlines and lit bits in fixed units, and Paint scales them to the window's size
 * and hands the list to the shape window through Redraw. Characters are rebuilt lazily: a change
 * of text or style sets modified_, and the next Paint calls BuildChars. SetText and SetTransparent
 * do not redraw by themselves, so their effect waits for the next Redraw.
 */
#include "calls/ui/segment_display.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace torvex {
namespace {

using Outline = std::vector<SegmentChar::Point>;

constexpr int32_t kDigitWidth = 49;
constexpr int32_t kColonWidth = 18;

const Outline kTop = {{5, 4}, {12, 11}, {36, 11}, {43, 4}};
const Outline kUpperLeft = {{4, 6}, {4, 40}, {11, 36}, {11, 13}};
const Outline kMiddle = {{6, 41}, {14, 45}, {34, 45}, {42, 41}, {34, 37}, {14, 37}};

// Reflects an outline inside the digit cell, so three drawn shapes yield all seven segments.
// Across x, a point at 4 lands on 49 - 1 - 4 = 44.
Outline Mirrored(const Outline& outline, bool across_x, bool across_y) {
    Outline mirrored = outline;
    for (SegmentChar::Point& point : mirrored) {
        if (across_x) {
            point.x = kDigitWidth - 1 - point.x;
        }
        if (across_y) {
            point.y = kSegmentCharHeight - 1 - point.y;
        }
    }
    return mirrored;
}

Outline Square(int32_t top, int32_t bottom) {
    return {{4, top}, {4, bottom}, {13, bottom}, {13, top}};
}

struct CharEntry {
    char c;
    bool digit_kind;  // seven segments; otherwise the colon-and-dot character
    uint16_t bits;
};

constexpr std::array kChars{
    CharEntry{' ', true, 0x00},  CharEntry{'0', true, 0x77},  CharEntry{'1', true, 0x24},
    CharEntry{'2', true, 0x5D},  CharEntry{'3', true, 0x6D},  CharEntry{'4', true, 0x2E},
    CharEntry{'5', true, 0x6B},  CharEntry{'6', true, 0x7B},  CharEntry{'7', true, 0x25},
    CharEntry{'8', true, 0x7F},  CharEntry{'9', true, 0x6F},  CharEntry{'-', true, 0x08},
    CharEntry{':', false, 0x03}, CharEntry{'.', false, 0x04},
};

// A quarter of the background and three quarters of the colour, per channel.
uint32_t Soft(uint32_t colour, uint32_t background) {
    uint32_t blended = 0;
    // Covers the three low bytes and leaves the top one zero. A channel of 255 over a background
    // of 0 gives 191.25, cut to 191.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double channel =
            0.25 * ((background >> shift) & 0xFF) + 0.75 * ((colour >> shift) & 0xFF);
        blended |= static_cast<uint32_t>(channel) << shift;
    }
    return blended;
}

}  // namespace

std::optional<SegmentChar> DefineSegmentChar(char c, uint32_t style) {
    const auto entry =
        std::find_if(kChars.begin(), kChars.end(), [c](const CharEntry& e) { return e.c == c; });
    if (entry == kChars.end()) {
        return std::nullopt;
    }
    SegmentChar segment_char;
    segment_char.bits = entry->bits;
    segment_char.hide_off = (style & SEG_HIDE_OFF) != 0;
    if (entry->digit_kind) {
        segment_char.width = kDigitWidth;
        // The order is fixed by the bits in kChars, where bit i lights outline i: top, upper left,
        // upper right, middle, lower left, lower right, bottom. For '1', 0x24 sets bits 2 and 5,
        // the two right-hand segments. Reordering this list would scramble the digits.
        segment_char.outlines = {kTop,
                                 kUpperLeft,
                                 Mirrored(kUpperLeft, true, false),
                                 kMiddle,
                                 Mirrored(kUpperLeft, false, true),
                                 Mirrored(kUpperLeft, true, true),
                                 Mirrored(kTop, false, true)};
    } else {
        segment_char.width = kColonWidth;
        segment_char.outlines = {Square(23, 32), Square(50, 59), Square(68, 77)};
    }
    return segment_char;
}

SegmentDisplay::SegmentDisplay(std::unique_ptr<platform::ShapeWindow> window, int width, int height)
    : window_(std::move(window)), width_(width), height_(height) {}

void SegmentDisplay::SetText(const std::string& text) {
    text_ = text;
    modified_ = true;
}

void SegmentDisplay::SetColor(uint32_t off, uint32_t on) {
    if (off == off_colour_ && on == on_colour_) {
        return;
    }
    off_colour_ = off;
    on_colour_ = on;
    Redraw();
}

bool SegmentDisplay::ModifyDisplayStyle(uint32_t remove, uint32_t add) {
    // A flag in both masks is contradictory, so the call fails and leaves the style as it was.
    if ((remove & add) != 0) {
        return false;
    }
    style_ = (style_ | add) & ~remove;
    // Each built character carries its own hide_off copy, so a style change needs a rebuild and
    // not just a repaint.
    modified_ = true;
    Redraw();
    return true;
}

void SegmentDisplay::SetTransparent(bool transparent) {
    transparent_ = transparent;
}

void SegmentDisplay::Redraw() {
    window_->SetOutlines(Paint());
}

void SegmentDisplay::BuildChars() {
    chars_.clear();
    for (const char c : text_) {
        // A character missing from the table is dropped and takes up no width. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        if (std::optional<SegmentChar> segment_char = DefineSegmentChar(
                static_cast<char>(std::toupper(static_cast<unsigned char>(c))), style_)) {
            chars_.push_back(std::move(*segment_char));
        }
    }
    modified_ = false;
}

std::vector<platform::FilledOutline> SegmentDisplay::Paint() {
    std::vector<platform::FilledOutline> painted;
    if (!transparent_) {
        // Goes in first so that the segments are painted over it.
        painted.push_back({{{0, 0}, {width_ - 1, 0}, {width_ - 1, height_ - 1}, {0, height_ - 1}},
                           background_,
                           background_});
    }
    if (modified_) {
        BuildChars();
    }
    // Widths add up in drawing units: "00:00:00" has six digits and two colons, 6 * 49 + 2 * 18 =
    // 330, so a window 330 pixels wide draws at scale 1.
    int32_t units = 0;
    for (const SegmentChar& segment_char : chars_) {
        units += segment_char.width;
    }
    // Empty text, or text with no known character, stops here, before the division by units.
    if (units == 0) {
        return painted;
    }
    double scale_x = static_cast<double>(width_) / units;
    double scale_y = static_cast<double>(height_) / kSegmentCharHeight;
    double left = 0;
    double top = 0;
    if ((style_ & SEG_PROPORTIONAL) != 0) {
        // The smaller scale fits both directions, and the space left over is split evenly to
        // centre the text. Without this style the text is stretched to fill the window.
        scale_x = scale_y = std::min(scale_x, scale_y);
        left = (width_ - units * scale_x) / 2;
        top = (height_ - kSegmentCharHeight * scale_y) / 2;
    }
    const bool soft = (style_ & SEG_SOFT) != 0;
    const uint32_t off_edge = soft ? Soft(off_colour_, background_) : off_colour_;
    const uint32_t on_edge = soft ? Soft(on_colour_, background_) : on_colour_;
    for (const SegmentChar& segment_char : chars_) {
        for (size_t i = 0; i < segment_char.outlines.size(); ++i) {
            const bool on = (segment_char.bits >> i & 1) != 0;
            // Skips only the drawing; the character still advances left by its full width, so a
            // space keeps its place.
            if (!on && segment_char.hide_off) {
                continue;
            }
            platform::FilledOutline outline{
                {}, on ? on_colour_ : off_colour_, on ? on_edge : off_edge};
            for (const SegmentChar::Point& point : segment_char.outlines[i]) {
                // Adding 0.5 before the cut to int rounds to the nearest pixel: 12.6 becomes 13.
                outline.points.push_back({static_cast<int>(point.x * scale_x + left + 0.5),
                                          static_cast<int>(point.y * scale_y + top + 0.5)});
            }
            painted.push_back(std::move(outline));
        }
        // Kept as a double, so rounding errors do not add up from one character to the next.
        left += segment_char.width * scale_x;
    }
    return painted;
}

}  // namespace torvex
