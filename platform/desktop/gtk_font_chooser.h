#pragma once

#include "platform/font_chooser.h"

namespace torvex::platform {

// GTK's font dialog, with the effects it does not offer itself (underline, strike-out and the
// colour) below its list, and GTK's colour dialog; both run modally in a nested main loop.
class DesktopFontChooser : public FontChooser {
public:
    std::optional<FontChoice> ChooseFont(ChildWindow* owner, const FontChoice& initial) override;
    std::optional<uint32_t> ChooseColour(ChildWindow* owner, uint32_t initial) override;
};

}  // namespace torvex::platform
