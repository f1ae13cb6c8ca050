#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "im/rtf_stream_buffer.h"
#include "platform/rich_edit.h"
#include "platform/ui_toolkit.h"

namespace torvex {

// The rich-text control of every chat window (transcript, input box): a platform text control
// with the chat's operations on it. The chat window places Control() in its view like any child
// window, configures it there (read-only, automatic links) and hears its keys and clicks through
// SetListener. A left press on a link opens it through the desktop's opener, which opens only
// web and mail addresses. User-interface thread only.
class ChatRichEdit : private platform::RichEdit::Listener {
public:
    // The control, made by the toolkit, takes at most text_limit typed characters.
    ChatRichEdit(platform::UiToolkit& toolkit, int32_t text_limit);
    ~ChatRichEdit() override;

    ChatRichEdit(const ChatRichEdit&) = delete;
    ChatRichEdit& operator=(const ChatRichEdit&) = delete;

    platform::RichEdit& Control() { return *control_; }
    const platform::RichEdit& Control() const { return *control_; }
    // Hears every event of the control; links after this control has acted on them.
    void SetListener(platform::RichEdit::Listener* listener) { listener_ = listener; }

    // 1 when the whole selection has the effect, 0 when none of it has, -1 when mixed.
    int IsSelectionBold() const;
    int IsSelectionItalic() const;
    int IsSelectionUnderlined() const;
    int IsSelectionStruckOut() const;
    // The selection's size in points (rounded down), 0 when mixed.
    int32_t GetSelectionFontSize() const;
    // The selection's face, "" when mixed.
    std::string GetSelectionFontName() const;

    void SetSelectionFontSize(int32_t points);
    // Keeps the first 31 characters of the name.
    void SetSelectionFontName(const std::string& name);
    // 0xRRGGBB; the text leaves the automatic colour.
    void SetSelectionColor(uint32_t color);

    // Puts the text at the end: as RTF when it is a document longer than "{\rtf", else as plain
    // text in the format of the text before it.
    void AppendText(const std::string& text);
    // Replaces the whole content: RTF when the text is longer than 5 characters and begins with
    // "{\rtf", plain text otherwise.
    void SetContent(const std::string& text);
    // The whole content as RTF or as plain text (pictures as U+FFFC); "" for an empty control
    // in plain text.
    void StreamOut(std::string& out, bool rtf) const;
    // The RTF of the whole content, or of the selection, into the buffer, in chunks.
    void StreamOut(RtfStreamBuffer& buffer, bool selection_only) const;
    // Reads the buffer's RTF and puts it in place of the selection, or of everything.
    void StreamIn(RtfStreamBuffer& buffer, bool replace_selection);

    // Writes the content into a new file (an existing one is emptied first) as RTF or plain
    // text. A file that cannot be opened is reported in a message box "Failed To Save
    // Conversation"; a write that fails ends the saving quietly.
    void SaveToFile(const std::string& path, bool rtf);

    // The characters [first, last) into out; returns how many were read.
    int32_t GetTextRange(int32_t first, int32_t last, std::string& out) const;
    void ScrollToEnd() { control_->ScrollToEnd(); }
    // Puts the picture in place of the selection (the emoticons).
    void InsertBitmap(const platform::Bitmap& bitmap) { control_->InsertPicture(bitmap); }

private:
    // Reads chunks out of the buffer as the control streams in.
    static std::string Drain(RtfStreamBuffer& buffer);
    int Effect(uint32_t item, bool (*has)(const platform::CharFormat&)) const;
    // The text read as RTF when it is a document longer than "{\rtf"; none for plain text.
    static std::optional<platform::RichText> AsDocument(const std::string& text);

    void OnLink(const platform::LinkEvent& event) override;
    void OnAnyKeyDown() override;
    bool OnKeyDown(platform::EditKey key) override;
    void OnRightButtonDown() override;

    platform::UiToolkit& toolkit_;
    std::unique_ptr<platform::RichEdit> control_;
    platform::RichEdit::Listener* listener_ = nullptr;
};

}  // namespace torvex
