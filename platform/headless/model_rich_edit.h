#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/rich_edit.h"

namespace torvex::platform {

// The display-free text control: the model itself, with a selection, a typing format and a view
// of visible_lines lines. Tests type into it and move the mouse over its links.
class ModelRichEdit : public RichEdit {
public:
    // How many lines the view shows at once.
    int visible_lines = 10;

    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }

    void SetListener(Listener* listener) override { listener_ = listener; }
    void SetReadOnly(bool read_only) override { read_only_ = read_only; }
    void SetTextLimit(int32_t characters) override { limit_ = characters; }
    void SetAutoLinks(bool on) override { auto_links_ = on; }
    void SetBackground(uint32_t color) override { background_ = color; }
    uint32_t Background() const override { return background_; }
    void Focus() override {}

    int32_t TextLength() const override { return text_.Length(); }
    void SetSelection(int32_t first, int32_t last) override;
    TextSpan Selection() const override { return selection_; }

    uint32_t SelectionFormat(CharFormat& format) const override;
    void SetSelectionFormat(const CharFormat& format, uint32_t mask) override;

    void ReplaceSelection(std::string_view text) override;
    void ReplaceSelection(const RichText& text) override;
    void InsertPicture(const Bitmap& picture) override;

    RichText Content() const override { return text_; }
    void SetContent(const RichText& text) override;
    std::string TextRange(int32_t first, int32_t last) const override {
        return text_.TextRange(first, last);
    }

    void ScrollToEnd() override;
    bool IsEndVisible() const override;

    // What a user does. Typing is refused by a read-only control, and cut at the text limit;
    // each key first goes to the listener.
    void Type(std::string_view text);
    // True when the listener swallowed the key.
    bool PressKey(EditKey key);
    // The mouse over the character at pos; the listener hears of it when a link holds it.
    void MouseOverCharacter(int32_t pos, LinkMouse mouse);
    void PressRightButton();

private:
    CharFormat TypingFormat() const;
    void Insert(const RichText& text);
    int LineCount() const;

    RichText text_;
    TextSpan selection_;
    std::optional<CharFormat> typing_format_;
    Listener* listener_ = nullptr;
    bool shown_ = true;
    bool read_only_ = false;
    int32_t limit_ = 32767;
    bool auto_links_ = false;
    uint32_t background_ = 0xFFFFFF;
    int first_visible_line_ = 0;
};

}  // namespace torvex::platform
