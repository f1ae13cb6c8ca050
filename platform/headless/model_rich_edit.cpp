#include "platform/headless/model_rich_edit.h"

#include <algorithm>

#include "platform/utf8.h"

namespace torvex::platform {

void ModelRichEdit::SetSelection(int32_t first, int32_t last) {
    const int32_t length = text_.Length();
    if (last < 0) {
        last = length;
    }
    first = std::clamp(first, 0, length);
    last = std::clamp(last, 0, length);
    selection_ = {std::min(first, last), std::max(first, last)};
    typing_format_.reset();
}

uint32_t ModelRichEdit::SelectionFormat(CharFormat& format) const {
    if (selection_.first == selection_.last) {
        format = TypingFormat();
        return kFormatAll;
    }
    return text_.FormatOf(selection_.first, selection_.last, format);
}

void ModelRichEdit::SetSelectionFormat(const CharFormat& format, uint32_t mask) {
    if (selection_.first == selection_.last) {
        CharFormat typing = TypingFormat();
        CopyItems(typing, format, mask);
        typing_format_ = typing;
        return;
    }
    text_.ApplyFormat(selection_.first, selection_.last, format, mask);
}

void ModelRichEdit::ReplaceSelection(std::string_view text) {
    Insert(RichText::Plain(text, TypingFormat()));
}

void ModelRichEdit::ReplaceSelection(const RichText& text) {
    Insert(text);
}

void ModelRichEdit::InsertPicture(const Bitmap& picture) {
    RichText inserted;
    inserted.AppendPicture(std::make_shared<Bitmap>(picture), TypingFormat());
    Insert(inserted);
}

void ModelRichEdit::SetContent(const RichText& text) {
    text_ = text;
    selection_ = {};
    typing_format_.reset();
    first_visible_line_ = 0;
}

void ModelRichEdit::ScrollToEnd() {
    first_visible_line_ = std::max(0, LineCount() - visible_lines);
}

bool ModelRichEdit::IsEndVisible() const {
    return LineCount() <= first_visible_line_ + visible_lines;
}

void ModelRichEdit::Type(std::string_view text) {
    if (listener_ != nullptr) {
        for (size_t i = 0; i < Utf8Length(text); ++i) {
            listener_->OnAnyKeyDown();
        }
    }
    if (read_only_) {
        return;
    }
    const int32_t room = limit_ - text_.Length() + (selection_.last - selection_.first);
    const auto fits = static_cast<std::size_t>(std::max(room, 0));
    const std::string_view typed = text.substr(0, Utf8Offset(text, fits));
    if (typed.empty()) {
        return;
    }
    ReplaceSelection(typed);
}

bool ModelRichEdit::PressKey(EditKey key) {
    if (listener_ == nullptr) {
        return false;
    }
    listener_->OnAnyKeyDown();
    return listener_ != nullptr && listener_->OnKeyDown(key);
}

void ModelRichEdit::MouseOverCharacter(int32_t pos, LinkMouse mouse) {
    const std::optional<FoundLink> link = LinkAt(text_, pos, auto_links_);
    if (link && listener_ != nullptr) {
        listener_->OnLink({mouse, link->span, link->address});
    }
}

void ModelRichEdit::PressRightButton() {
    if (listener_ != nullptr) {
        listener_->OnRightButtonDown();
    }
}

CharFormat ModelRichEdit::TypingFormat() const {
    if (typing_format_) {
        return *typing_format_;
    }
    CharFormat format;
    if (selection_.first < selection_.last) {
        text_.FormatOf(selection_.first, selection_.first + 1, format);
    } else {
        format = text_.FormatAt(selection_.first);
    }
    format.link.clear();
    return format;
}

void ModelRichEdit::Insert(const RichText& text) {
    text_.Replace(selection_.first, selection_.last, text);
    const int32_t caret = selection_.first + text.Length();
    selection_ = {caret, caret};
    typing_format_.reset();
}

int ModelRichEdit::LineCount() const {
    const std::string plain = text_.PlainText();
    return 1 + static_cast<int>(std::count(plain.begin(), plain.end(), '\n'));
}

}  // namespace torvex::platform
