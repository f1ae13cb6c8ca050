#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/html_view.h"
#include "platform/page_model.h"

namespace torvex::platform {

// An HTML view without a display: it keeps the page's model and lets a test act as the user would,
// through the same listener reports the desktop view makes.
class HeadlessHtmlView : public HtmlView {
public:
    HeadlessHtmlView();

    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }
    void SetListener(Listener* listener) override { listener_ = listener; }
    void LoadHtml(const std::string& html) override;
    void SetScrollbars(bool on) override { scrollbars_ = on; }
    void SubmitForm(const std::string& form_name) override;
    void GotoAnchor(const std::string& anchor) override { anchor_ = anchor; }
    FieldId FindField(const std::string& form_name, const std::string& field_name) const override;
    void SetRejectedChars(FieldId field, const std::string& rejected) override;
    // Lays nothing out.
    void ReportLayout(std::function<void(const std::string&)> /*report*/) override {}
    // Tells the child where it was placed.
    void PlaceOver(ChildWindow& child, const Rect& rect) override { child.Placed(rect); }

    // The user's actions; each returns false when the page has no such link, button or field.
    bool ClickLink(const std::string& href, ScreenPoint where = {});
    bool RightClickLink(const std::string& href, ScreenPoint where = {});
    // Presses the submit button with that value in the first form of that name.
    bool PressButton(const std::string& form_name, const std::string& value);
    // Types into a text field, one key at a time: each key goes to the listener first, which may
    // consume it; Backspace erases the last character; Enter sends the form, or in a multi-line
    // field starts a new line without being reported; other control characters and rejected
    // characters are not typed.
    bool Type(const std::string& form_name, const std::string& field_name, const std::string& text);
    // Pastes text at the end of a text field, without its rejected characters.
    bool Paste(const std::string& form_name, const std::string& field_name,
               const std::string& text);

    // What the view shows.
    const std::string& html() const { return html_; }
    const PageModel& page() const { return page_; }
    bool scrollbars() const { return scrollbars_; }
    const std::string& anchor() const { return anchor_; }  // the last one asked for
    // The current value of a text field; empty when there is none.
    std::string Value(const std::string& form_name, const std::string& field_name) const;

private:
    PageField* TextField(const std::string& form_name, const std::string& field_name);
    std::string RejectedBy(FieldId field) const;

    Listener* listener_ = nullptr;
    std::string html_;
    PageModel page_;
    uint64_t page_number_ = 0;
    std::map<FieldId, std::string> rejected_;
    bool shown_ = true;
    bool scrollbars_ = true;
    std::string anchor_;
};

}  // namespace torvex::platform
