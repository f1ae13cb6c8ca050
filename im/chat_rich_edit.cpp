/*
 * Wraps one platform text control with the chat's formatting, content, streaming and saving
 * operations. Content goes in either as a parsed RTF document or as plain text, decided by
 * AsDocument, and comes out through WriteRtf or PlainText. Streaming passes RTF through an
 * RtfStreamBuffer in chunks, with its direction flag set before the first callback. The object is
 * the control's only registered listener: it acts on link presses itself and then hands events on
 * to the optional outer listener.
 */
#include "im/chat_rich_edit.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/rtf_reader.h"
#include "im/rtf_writer.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

// The size of the chunks a control streams in and out.
constexpr std::size_t kChunkBytes = 4096;
// Counted in characters, not bytes; SetSelectionFontName turns it into a byte offset so that a
// multi-byte character is not cut in half.
constexpr std::size_t kFaceCharacters = 31;

// Lets a unique_ptr close the file on every way out of SaveToFile. The pointer calls it only when
// it holds a file, so fclose gets no null after a failed open.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Hands the text to the buffer chunk by chunk, as a control streaming out does.
void Feed(const std::string& text, RtfStreamBuffer& buffer) {
    buffer.outbound = true;
    // The same callback writes into its memory when the buffer is inbound, so it is handed a
    // scratch chunk and not the caller's const text.
    std::vector<char> chunk(kChunkBytes);
    for (std::size_t at = 0; at < text.size(); at += kChunkBytes) {
        // The last chunk may be short: 10000 bytes go out as 4096, 4096 and 1808. An empty text
        // makes no callback at all.
        const std::size_t count = std::min(kChunkBytes, text.size() - at);
        std::copy_n(text.data() + at, count, chunk.data());
        buffer.Callback(chunk.data(), count);
    }
}

}  // namespace

ChatRichEdit::ChatRichEdit(platform::UiToolkit& toolkit, int32_t text_limit)
    : toolkit_(toolkit), control_(toolkit.CreateRichEdit()) {
    control_->SetTextLimit(text_limit);
    // The control now holds a pointer to this object, which must therefore stay at its address
    // until the destructor clears it.
    control_->SetListener(this);
}

ChatRichEdit::~ChatRichEdit() {
    // Members are destroyed after this body, so the control still exists here; once detached, it
    // cannot call back into an object that is being torn down.
    control_->SetListener(nullptr);
}

// SelectionFormat returns a bit for each item that is the same throughout the selection. A clear
// bit means mixed, and the value in format is then not looked at.
int ChatRichEdit::Effect(uint32_t item, bool (*has)(const platform::CharFormat&)) const {
    platform::CharFormat format;
    if ((control_->SelectionFormat(format) & item) == 0) {
        return -1;
    }
    return has(format) ? 1 : 0;
}

int ChatRichEdit::IsSelectionBold() const {
    return Effect(platform::kFormatBold, [](const platform::CharFormat& f) { return f.bold; });
}

int ChatRichEdit::IsSelectionItalic() const {
    return Effect(platform::kFormatItalic, [](const platform::CharFormat& f) { return f.italic; });
}

int ChatRichEdit::IsSelectionUnderlined() const {
    return Effect(platform::kFormatUnderline,
                  [](const platform::CharFormat& f) { return f.underline; });
}

int ChatRichEdit::IsSelectionStruckOut() const {
    return Effect(platform::kFormatStrikeOut,
                  [](const platform::CharFormat& f) { return f.strike_out; });
}

int32_t ChatRichEdit::GetSelectionFontSize() const {
    platform::CharFormat format;
    const uint32_t same = control_->SelectionFormat(format);
    // The control measures in twentieths of a point: 240 gives 12, and 250 also gives 12 because
    // the division drops the rest.
    return (same & platform::kFormatSize) != 0 ? format.size / 20 : 0;
}

std::string ChatRichEdit::GetSelectionFontName() const {
    platform::CharFormat format;
    const uint32_t same = control_->SelectionFormat(format);
    return (same & platform::kFormatFace) != 0 ? format.face : "";
}

void ChatRichEdit::SetSelectionFontSize(int32_t points) {
    platform::CharFormat format;
    format.size = points * 20;
    // The mask limits the change to the size; the other fields of format hold only defaults and
    // must not reach the selection.
    control_->SetSelectionFormat(format, platform::kFormatSize);
}

void ChatRichEdit::SetSelectionFontName(const std::string& name) {
    platform::CharFormat format;
    format.face = name.substr(0, platform::Utf8Offset(name, kFaceCharacters));
    control_->SetSelectionFormat(format, platform::kFormatFace);
}

void ChatRichEdit::SetSelectionColor(uint32_t color) {
    platform::CharFormat format;
    // Keeps the three colour bytes: 0xFF123456 becomes 0x123456.
    format.color = color & 0xFFFFFF;
    format.auto_color = false;
    control_->SetSelectionFormat(format, platform::kFormatColor);
}

std::optional<platform::RichText> ChatRichEdit::AsDocument(const std::string& text) {
    platform::RichText document;
    // The prefix alone is 5 characters long and stays plain text. ReadRtf runs only behind the
    // cheap tests, and a text it rejects is also treated as plain, so the user sees its source.
    if (text.size() > 5 && StartsWith(text, "{\\rtf") && ReadRtf(text, document)) {
        return document;
    }
    return std::nullopt;
}

void ChatRichEdit::AppendText(const std::string& text) {
    const int32_t end = control_->TextLength();
    // An empty selection at the end turns the replacement below into an insertion; without it,
    // whatever was selected would be overwritten.
    control_->SetSelection(end, end);
    if (auto document = AsDocument(text)) {
        control_->ReplaceSelection(*document);
    } else {
        control_->ReplaceSelection(text);
    }
}

void ChatRichEdit::SetContent(const std::string& text) {
    if (auto document = AsDocument(text)) {
        control_->SetContent(*document);
        return;
    }
    // Plain text has no direct call here: everything is selected, replaced, and the caret then put
    // back at the start.
    control_->SetSelection(0, -1);
    control_->ReplaceSelection(text);
    control_->SetSelection(0, 0);
}

void ChatRichEdit::StreamOut(std::string& out, bool rtf) const {
    out.clear();
    const platform::RichText content = control_->Content();
    out = rtf ? WriteRtf(content) : content.PlainText();
}

void ChatRichEdit::StreamOut(RtfStreamBuffer& buffer, bool selection_only) const {
    const platform::TextSpan selection = control_->Selection();
    const platform::RichText content = control_->Content();
    Feed(WriteRtf(selection_only ? content.Slice(selection.first, selection.last) : content),
         buffer);
}

std::string ChatRichEdit::Drain(RtfStreamBuffer& buffer) {
    buffer.outbound = false;
    std::string rtf;
    std::vector<char> chunk(kChunkBytes);
    // A count of 0 ends the stream. The callback must not report more bytes than the chunk holds,
    // as that many are copied out of it.
    while (std::size_t count = buffer.Callback(chunk.data(), chunk.size())) {
        rtf.append(chunk.data(), count);
    }
    return rtf;
}

void ChatRichEdit::StreamIn(RtfStreamBuffer& buffer, bool replace_selection) {
    platform::RichText document;
    // The buffer is emptied and parsed in full before the control is touched, so the content
    // changes in a single step.
    ReadRtf(Drain(buffer), document);
    if (replace_selection) {
        control_->ReplaceSelection(document);
    } else {
        control_->SetContent(document);
    }
}

void ChatRichEdit::SaveToFile(const std::string& path, bool rtf) {
    // The "w" empties an existing file at once, before the content is fetched; the "b" keeps line
    // ends as they are on platforms that would translate them.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w+b"));
    if (!file) {
        toolkit_.GetMessageBox().Show(control_.get(), "torvex", "Failed To Save Conversation",
                                      platform::MessageIcon::kError, platform::MessageButtons::kOk);
        return;
    }
    std::string content;
    StreamOut(content, rtf);
    for (std::size_t at = 0; at < content.size(); at += kChunkBytes) {
        const std::size_t count = std::min(kChunkBytes, content.size() - at);
        if (std::fwrite(content.data() + at, 1, count, file.get()) != count) {
            return;
        }
    }
}

int32_t ChatRichEdit::GetTextRange(int32_t first, int32_t last, std::string& out) const {
    out = control_->TextRange(first, last);
    // The count is in characters while out is UTF-8, so it can be smaller than out.size(): "ü" is
    // two bytes but counts as 1.
    return static_cast<int32_t>(platform::Utf8Length(out));
}

void ChatRichEdit::OnLink(const platform::LinkEvent& event) {
    if (event.mouse == platform::LinkMouse::kLeftDown) {
        std::string target = event.address;
        // A link without an address of its own is opened by its visible text, read from the
        // control over the link's span.
        if (target.empty()) {
            GetTextRange(event.span.first, event.span.last, target);
        }
        toolkit_.GetOpener().Open(target);
    }
    // The listener hears every link event, not just the left press handled above.
    if (listener_ != nullptr) {
        listener_->OnLink(event);
    }
}

void ChatRichEdit::OnAnyKeyDown() {
    if (listener_ != nullptr) {
        listener_->OnAnyKeyDown();
    }
}

bool ChatRichEdit::OnKeyDown(platform::EditKey key) {
    return listener_ != nullptr && listener_->OnKeyDown(key);
}

void ChatRichEdit::OnRightButtonDown() {
    if (listener_ != nullptr) {
        listener_->OnRightButtonDown();
    }
}

}  // namespace torvex
