// The conversation tools of a chat window: the font and colour kept per conversation partner,
// the web search of the transcript's selected text, and printing and saving the transcript.

#include <cstdlib>

#include "core/foundation/message_strings.h"
#include "core/foundation/settings.h"
#include "im/ui/chat_window.h"
#include "im/ui/web_search.h"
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

void ChatWindow::OnFont() {
    if (ToolsOff()) {
        return;
    }
    platform::RichEdit& input = input_->Control();
    platform::CharFormat current;
    input.SelectionFormat(current);
    platform::FontChoice start;
    start.face = current.face.substr(0, platform::Utf8Offset(current.face, kLongestFace));
    start.points = current.size / 20;
    start.bold = current.bold;
    start.italic = current.italic;
    start.underline = current.underline;
    start.color = current.auto_color ? 0 : current.color;
    const std::optional<platform::FontChoice> chosen =
        toolkit_.GetFontChooser().ChooseFont(stack_.get(), start);
    if (!chosen) {
        return;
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
    core_.GetSettings().SaveFontSetting(
        FontPreferenceName(),
        {chosen->color, effects, effects, -chosen->points, 0, 0, chosen->face});
}

void ChatWindow::OnColour() {
    if (ToolsOff()) {
        return;
    }
    const std::optional<uint32_t> chosen = toolkit_.GetFontChooser().ChooseColour(stack_.get(), 0);
    if (!chosen) {
        return;
    }
    core_.GetSettings().SetFontSettingColour(FontPreferenceName(), *chosen);
    platform::CharFormat format;
    format.color = *chosen;
    format.auto_color = false;
    input_->Control().SetSelectionFormat(format, platform::kFormatColor);
}

void ChatWindow::PrintTranscript() {
    constexpr int32_t kPrintJobName = 10167;
    toolkit_.GetPrinter().Print(stack_.get(), GetString(kPrintJobName),
                                transcript_->Control().Content());
}

void ChatWindow::OnWebSearchButton() {
    SearchSelection(SearchButtonMenu());
}

void ChatWindow::OnTranscriptRightButton() {
    SearchSelection(TranscriptSearchMenu());
}

void ChatWindow::SearchSelection(const std::vector<platform::MenuItem>& menu) {
    const platform::TextSpan span = transcript_->Control().Selection();
    if (span.first >= span.last) {
        return;
    }
    const std::string text = transcript_->Control().TextRange(span.first, span.last);
    const std::string path =
        WebSearchPath(toolkit_.GetPopupMenu().TrackAtPointer(menu, stack_.get()), text);
    if (!path.empty()) {
        core_.OpenServicePage(path);
    }
}

void ChatWindow::PostSave() {
    platform::PostMessage(window_->Handle(), kSaveMessage, 0, 0);
}

void ChatWindow::OnSave() {
    constexpr int32_t kSaveTitle = 10052;
    const std::optional<std::string> path = toolkit_.GetFileChooser().ChooseFileToSave(
        stack_.get(), GetString(kSaveTitle), "rtf", {"All Files (*.*)", {"*"}});
    if (path) {
        transcript_->SaveToFile(*path, true);
    }
}

}  // namespace torvex
