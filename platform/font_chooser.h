#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/child_window.h"

namespace torvex::platform {

// A font with its effects and colour, as the font dialog shows and returns it.
struct FontChoice {
    std::string face;
    int32_t points = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    uint32_t color = 0;  // 0xRRGGBB

    bool operator==(const FontChoice&) const = default;
};

// The desktop's dialogs for choosing a font of the screen with its effects and colour, and for
// choosing a colour. Both run modally over the owner (which may be null).
class FontChooser {
public:
    virtual ~FontChooser() = default;

    // The dialog starts at initial; the choice, or nullopt when the user cancelled.
    virtual std::optional<FontChoice> ChooseFont(ChildWindow* owner, const FontChoice& initial) = 0;
    // The dialog starts at initial (0xRRGGBB); the chosen colour, or nullopt when cancelled.
    virtual std::optional<uint32_t> ChooseColour(ChildWindow* owner, uint32_t initial) = 0;
};

}  // namespace torvex::platform
