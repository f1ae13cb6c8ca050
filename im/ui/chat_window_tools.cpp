// The conversation tools of a chat window: the font and colour kept per conversation partner,
// the web search of the transcript's selected text, and printing and saving the transcript.

#include "foundation/message_strings.h"
#include "im/ui/chat_input_tools.h"
#include "im/ui/chat_window.h"
#include "im/ui/web_search.h"

namespace torvex {

// ImChatWindow builds the same kind of name with its network number, so the 0 here keeps the
// settings apart when a contact has the same id on another network.
std::string ChatWindow::FontPreferenceName() const {
    return "SVC0_" + peer_id_;
}

void ChatWindow::LoadFontPreference() {
    LoadStoredFont(core_.GetSettings(), FontPreferenceName(), parts_.input->Control());
}

// Stores the choice under the name LoadFontPreference reads, so it returns when the box is emptied
// after a send.
void ChatWindow::OnFont() {
    if (!ToolsOff()) {
        ChooseInputFont(toolkit_, parts_.stack.get(), life_, parts_.input->Control(),
                        core_.GetSettings(), FontPreferenceName());
    }
}

void ChatWindow::OnColour() {
    if (!ToolsOff()) {
        ChooseInputColour(toolkit_, parts_.stack.get(), life_, parts_.input->Control(),
                          core_.GetSettings(), FontPreferenceName());
    }
}
void ChatWindow::PrintTranscript() {
    constexpr int32_t kPrintJobName = 10167;
    toolkit_.GetPrinter().Print(parts_.stack.get(), GetString(kPrintJobName),
                                parts_.transcript->Control().Content());
}

// Differs from the right-button search only in the menu offered.
void ChatWindow::OnWebSearchButton() {
    SearchSelection(SearchButtonMenu());
}

void ChatWindow::OnTranscriptRightButton() {
    SearchSelection(TranscriptSearchMenu());
}

// The window can be destroyed while the menu is open. The watch is taken beforehand and asked
// first afterwards, because core_ is a member and may not be touched once the window is gone. An
// empty path opens nothing.
void ChatWindow::SearchSelection(const std::vector<platform::MenuItem>& menu) {
    const LifeMark::Watch watch = life_.Take();
    const std::string path =
        ChooseWebSearch(toolkit_, parts_.stack.get(), parts_.transcript->Control(), menu);
    if (!watch.Gone() && !path.empty()) {
        core_.OpenServicePage(path);
    }
}

void ChatWindow::PostSave() {
    parts_.Post(kSaveMessage);
}

void ChatWindow::OnSave() {
    SaveTranscriptAs(toolkit_, parts_.stack.get(), life_, *parts_.transcript);
}

}  // namespace torvex
