// The conversation tools of a chat window: the font kept per conversation partner, the web
// search of the transcript's selected text, and saving the transcript.

#include <cstdlib>

#include "core/foundation/message_strings.h"
#include "core/foundation/settings.h"
#include "im/ui/chat_window.h"
#include "im/ui/web_search.h"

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
