#include "im/ui/chat_input_tools.h"

#include <cstdlib>

#include "foundation/message_strings.h"
#include "foundation/settings.h"
#include "im/chat_rich_edit.h"
#include "im/ui/web_search.h"
#include "platform/ui_toolkit.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

// The effects a stored font may set, with the bits of the stored effects.
constexpr uint32_t kEffects = platform::kFormatBold | platform::kFormatItalic |
                              platform::kFormatUnderline | platform::kFormatStrikeOut;
// The longest face name the font dialog starts from.
constexpr size_t kLongestFace = 31;

// The effects turned on in the choice, as the bits of the stored effects.
uint32_t ChosenEffects(const platform::FontChoice& font) {
    return (font.bold ? platform::kFormatBold : 0) | (font.italic ? platform::kFormatItalic : 0) |
           (font.underline ? platform::kFormatUnderline : 0) |
           (font.strike_out ? platform::kFormatStrikeOut : 0);
}

// The number of characters in the first bytes of a UTF-8 text.
int32_t CharactersIn(std::string_view text) {
    int32_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

void LoadStoredFont(Settings& settings, const std::string& name, platform::RichEdit& input) {
    ChatFont font;
    if (!settings.LoadFontSetting(name, font)) {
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
    input.SetSelectionFormat(format, mask);
}

bool ChooseInputFont(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                     const LifeMark& window, platform::RichEdit& input, Settings& settings,
                     const std::string& name) {
    platform::CharFormat current;
    input.SelectionFormat(current);
    platform::FontChoice start;
    start.face = current.face.substr(0, platform::Utf8Offset(current.face, kLongestFace));
    start.points = current.size / 20;
    start.bold = current.bold;
    start.italic = current.italic;
    start.underline = current.underline;
    start.color = current.auto_color ? 0 : current.color;
    const LifeMark::Watch watch = window.Take();
    const std::optional<platform::FontChoice> chosen =
        toolkit.GetFontChooser().ChooseFont(owner, start);
    if (watch.Gone() || !chosen) {
        return false;
    }
    platform::CharFormat format;
    format.face = chosen->face;
    format.size = chosen->points * 20;
    format.color = chosen->color;
    format.auto_color = false;
    format.bold = chosen->bold;
    format.italic = chosen->italic;
    format.underline = chosen->underline;
    format.strike_out = chosen->strike_out;
    const uint32_t effects = ChosenEffects(*chosen);
    input.SetSelectionFormat(
        format, platform::kFormatFace | platform::kFormatSize | platform::kFormatColor | effects);
    settings.SaveFontSetting(
        name, {chosen->color, effects, effects, -chosen->points, 0, 0, chosen->face});
    return true;
}

bool ChooseInputColour(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                       const LifeMark& window, platform::RichEdit& input, Settings& settings,
                       const std::string& name) {
    const LifeMark::Watch watch = window.Take();
    const std::optional<uint32_t> chosen = toolkit.GetFontChooser().ChooseColour(owner, 0);
    if (watch.Gone() || !chosen) {
        return false;
    }
    settings.SetFontSettingColour(name, *chosen);
    platform::CharFormat format;
    format.color = *chosen;
    format.auto_color = false;
    input.SetSelectionFormat(format, platform::kFormatColor);
    return true;
}

std::string ChooseWebSearch(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                            platform::RichEdit& control,
                            const std::vector<platform::MenuItem>& menu) {
    const platform::TextSpan span = control.Selection();
    if (span.first >= span.last) {
        return "";
    }
    const std::string text = control.TextRange(span.first, span.last);
    return WebSearchPath(toolkit.GetPopupMenu().TrackAtPointer(menu, owner), text);
}

bool ReplaceCodeWithPicture(
    ChatRichEdit& control, const std::string& code,
    const std::function<std::optional<platform::Bitmap>(uint32_t background)>& picture,
    const std::function<void(int32_t first, int32_t length)>& replaced_at) {
    bool replaced = false;
    size_t from = 0;
    for (;;) {
        const std::string text = control.Control().Content().PlainText();
        const size_t at = text.find(code, from);
        if (at == std::string::npos) {
            return replaced;
        }
        const int32_t first = CharactersIn(std::string_view(text).substr(0, at));
        const std::optional<platform::Bitmap> bitmap = picture(control.Control().Background());
        if (!bitmap) {
            return replaced;
        }
        const int32_t length = CharactersIn(code);
        control.Control().SetSelection(first, first + length);
        control.InsertBitmap(*bitmap);
        if (replaced_at) {
            replaced_at(first, length);
        }
        replaced = true;
        from = at;
    }
}

platform::RichText PicturesAsCodes(const platform::RichText& content,
                                   const std::vector<uint32_t>& ids,
                                   const std::function<std::string(uint32_t id)>& code_for_id,
                                   const std::string& before) {
    platform::RichText composed;
    size_t next = 0;
    for (const platform::RichRun& run : content.Runs()) {
        if (run.picture == nullptr) {
            composed.AppendText(run.text, run.format);
            continue;
        }
        const std::string code = next < ids.size() ? code_for_id(ids[next++]) : "";
        composed.AppendText(before + code + " ", run.format);
    }
    return composed;
}

void SaveTranscriptAs(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                      const LifeMark& window, ChatRichEdit& transcript) {
    constexpr int32_t kSaveTitle = 10052;
    const LifeMark::Watch watch = window.Take();
    const std::optional<std::string> path = toolkit.GetFileChooser().ChooseFileToSave(
        owner, GetString(kSaveTitle), "Conversation.rtf", "rtf", {"All Files (*.*)", {"*"}});
    if (path && !watch.Gone()) {
        transcript.SaveToFile(*path, true);
    }
}

void ChatKeyFilter::OnAnyKeyDown() {
    if (on_any_key_) {
        on_any_key_();
    }
}

bool ChatKeyFilter::OnKeyDown(platform::EditKey key) {
    if (key == platform::EditKey::kEnter && on_enter_) {
        on_enter_();
    }
    return control_.Control().Selection().first == 0;
}

void ChatKeyFilter::OnRightButtonDown() {
    if (on_right_button_) {
        on_right_button_();
    }
}

}  // namespace torvex
