// The conversation tools of a chat window: the font kept per conversation partner.

#include <cstdlib>

#include "core/foundation/settings.h"
#include "im/ui/chat_window.h"

namespace torvex {
namespace {

// The effects a stored font may set, with the bits of the stored effects.
constexpr uint32_t kEffects = platform::kFormatBold | platform::kFormatItalic |
                              platform::kFormatUnderline | platform::kFormatStrikeOut;

}  // namespace

std::string ChatWindow::FontPreferenceName() const {
    return "SVC0_" + peer_id_;
}

void ChatWindow::LoadFontPreference() {
    ChatFont font;
    if (!core_.GetSettings().LoadFontSetting(FontPreferenceName(), font)) {
        return;
    }
    platform::CharFormat format;
    format.face = font.face_name;
    format.size = std::abs(font.height) * 20;
    format.color = font.colour;
    format.auto_color = false;
    format.bold = (font.effects & platform::kFormatBold) != 0;
    format.italic = (font.effects & platform::kFormatItalic) != 0;
    format.underline = (font.effects & platform::kFormatUnderline) != 0;
    format.strike_out = (font.effects & platform::kFormatStrikeOut) != 0;
    uint32_t mask = platform::kFormatColor | (font.mask & kEffects);
    if (!font.face_name.empty()) {
        mask |= platform::kFormatFace;
    }
    if (font.height != 0) {
        mask |= platform::kFormatSize;
    }
    input_->Control().SetSelectionFormat(format, mask);
}

}  // namespace torvex
