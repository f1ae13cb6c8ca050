// Sending and receiving in another network's chat window: the input box's text goes to the
// network in the network's own format and into the transcript under the user's heading; what
// arrives, already the chat control's rich text, goes in under the sender's.

#include <ctime>

#include "im/im_outgoing_text.h"
#include "im/rtf_writer.h"
#include "im/ui/chat_lines.h"
#include "im/ui/im_chat_window.h"
#include "shell/page_trace.h"

namespace torvex {

// Messages pass through the transcript in both directions, and AppendLine is the shared last step
// that adds them and turns emoticon codes into pictures. OnSend writes the input box out as RTF
// once, before clearing it, and that one copy feeds both the transcript and the network's own
// format. OnEmoticon notes the id of each picture it inserts in input_emoticons_, which OnSend
// needs to turn pictures back into codes.
void ImChatWindow::OnSend() {
    std::string plain;
    parts_.input->StreamOut(plain, false);
    if (!HasTextToSend(plain)) {
        return;
    }
    const auto& emoticons = emoticons_.Emoticons();
    const auto code_for_id = [&emoticons](uint32_t id) -> std::string {
        for (const auto& [code, info] : emoticons) {
            if (static_cast<uint32_t>(info.id) == id) {
                return code;
            }
        }
        return "";
    };
    const std::string rtf = WriteRtf(
        PicturesAsCodes(parts_.input->Control().Content(), input_emoticons_, code_for_id, " "));
    AppendLine(OwnHeading(own_name_), IndentBody(rtf));
    parts_.input->SetContent("");
    // Emptied, the box forgets its typing format: the partner's font comes back.
    LoadStoredFont(core_.GetSettings(), FontPreferenceName(), parts_.input->Control());
    parts_.input->Control().Focus();
    // The ids belong to the pictures just sent. Left in the list, they would be taken for pictures
    // of the next message.
    input_emoticons_.clear();
    const std::string text = ConvertRtfForNetwork(network_, rtf);
    if (conference_) {
        core_.SendImConferenceMessage(network_, key_, text);
    } else {
        core_.SendImNetworkMessage(network_, key_, text);
    }
}

void ImChatWindow::AppendReceived(const std::string& text, const std::string& name) {
    // A message that arrives without a sender's name goes under the contact's name.
    AppendLine(PeerHeading(name.empty() ? contact_name_ : name), text);
    ShowReceivedTime();
}

void ImChatWindow::AppendLine(const std::string& heading, const std::string& body) {
    parts_.transcript->AppendText(heading);
    parts_.transcript->AppendText(body);
    // Runs once heading and body are both in, so codes in either become pictures.
    ReplaceEmoticonCodes(*parts_.transcript);
    parts_.transcript->AppendText("\r\n");
    parts_.transcript->ScrollToEnd();
    TraceTranscript();
}

void ImChatWindow::ReplaceEmoticonCodes(ChatRichEdit& control) {
    for (const auto& [code, info] : emoticons_.Emoticons()) {
        const uint32_t id = static_cast<uint32_t>(info.id);
        // The picture is made for the background it will stand on, so the callback asks for it by
        // colour.
        ReplaceCodeWithPicture(control, code, [&](uint32_t background) {
            return emoticons_.GetButtonBitmap(id, background);
        });
    }
}

void ImChatWindow::SpeakOrChime(const std::string& name, const std::string& plain_text) {
    if (speak_) {
        core_.PostSpeak(name + " said " + plain_text);
    } else {
        core_.PlayImSound();
    }
}

void ImChatWindow::ShowReceivedTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    status_line_ = LastMessageLine(local);
    parts_.stack->SetLabel(kStatusLine, status_line_);
}

void ImChatWindow::OnEmoticon(uint32_t id) {
    if (std::optional<platform::Bitmap> bitmap =
            emoticons_.GetButtonBitmap(id, parts_.input->Control().Background())) {
        parts_.input->InsertBitmap(*bitmap);
        // Noted only when a picture really went in, so the list holds no id without one.
        input_emoticons_.push_back(id);
    }
    parts_.input->Control().Focus();
}

}  // namespace torvex
