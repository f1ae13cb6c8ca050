#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/rich_edit.h"

namespace torvex::platform {

// The text control as a GtkTextView in a scrolled window: each format item is a tag of the
// buffer, pictures are pixbufs in the text, and links are tags that the mouse reports.
class GtkRichEdit : public RichEdit {
public:
    GtkRichEdit();
    ~GtkRichEdit() override;

    GtkRichEdit(const GtkRichEdit&) = delete;
    GtkRichEdit& operator=(const GtkRichEdit&) = delete;

    void Show(bool shown) override;
    bool IsShown() const override;
    void* ToolkitWidget() override;

    void SetListener(Listener* listener) override;
    void SetReadOnly(bool read_only) override;
    void SetTextLimit(int32_t characters) override;
    void SetAutoLinks(bool on) override;
    void SetBackground(uint32_t color) override;
    uint32_t Background() const override;
    void Focus() override;

    int32_t TextLength() const override;
    void SetSelection(int32_t first, int32_t last) override;
    TextSpan Selection() const override;

    uint32_t SelectionFormat(CharFormat& format) const override;
    void SetSelectionFormat(const CharFormat& format, uint32_t mask) override;

    void ReplaceSelection(std::string_view text) override;
    void ReplaceSelection(const RichText& text) override;
    void InsertPicture(const Bitmap& picture) override;

    RichText Content() const override;
    void SetContent(const RichText& text) override;
    std::string TextRange(int32_t first, int32_t last) const override;

    void ScrollToEnd() override;
    bool IsEndVisible() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
