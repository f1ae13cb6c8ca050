#include "platform/headless/headless_html_view.h"

#include <algorithm>

namespace torvex::platform {

HeadlessHtmlView::HeadlessHtmlView() {
    LoadHtml(std::string(kBlankPage));
}

void HeadlessHtmlView::LoadHtml(const std::string& html) {
    html_ = html;
    page_ = PageModel::Parse(html);
    ++page_number_;
    rejected_.clear();
    anchor_.clear();
}

void HeadlessHtmlView::SubmitForm(const std::string& form_name) {
    const PageForm* form = page_.FindForm(form_name);
    if (form != nullptr && listener_ != nullptr) {
        listener_->OnFormSubmitted(Submission(*form, form->DefaultButton()));
    }
}

FieldId HeadlessHtmlView::FindField(const std::string& form_name,
                                    const std::string& field_name) const {
    return page_.FindField(form_name, field_name);
}

void HeadlessHtmlView::SetRejectedChars(FieldId field, const std::string& rejected) {
    if (page_.Field(field) != nullptr) {
        rejected_[field] = rejected;
    }
}

bool HeadlessHtmlView::ClickLink(const std::string& href, ScreenPoint where) {
    const auto& links = page_.links();
    if (std::find(links.begin(), links.end(), href) == links.end()) {
        return false;
    }
    if (listener_ != nullptr) {
        listener_->OnLinkClicked(href, where);
    }
    return true;
}

bool HeadlessHtmlView::RightClickLink(const std::string& href, ScreenPoint where) {
    const auto& links = page_.links();
    if (std::find(links.begin(), links.end(), href) == links.end()) {
        return false;
    }
    if (listener_ != nullptr) {
        listener_->OnLinkMenu(href, where);
    }
    return true;
}

bool HeadlessHtmlView::PressButton(const std::string& form_name, const std::string& value) {
    const PageForm* form = page_.FindForm(form_name);
    if (form == nullptr) {
        return false;
    }
    for (const PageField& field : form->fields) {
        if (field.kind == PageField::Kind::kSubmit && !field.disabled && field.value == value) {
            if (listener_ != nullptr) {
                listener_->OnFormSubmitted(Submission(*form, &field));
            }
            return true;
        }
    }
    return false;
}

bool HeadlessHtmlView::Type(const std::string& form_name, const std::string& field_name,
                            const std::string& text) {
    PageField* field = TextField(form_name, field_name);
    if (field == nullptr) {
        return false;
    }
    const std::string rejected = RejectedBy(field->id);
    const bool multi_line = field->kind == PageField::Kind::kTextArea;
    for (char ch : text) {
        if (ch == '\r' && multi_line) {
            field->value += '\n';
            continue;
        }
        // The listener may load another page, which ends the typing into this one.
        const uint64_t shown = page_number_;
        if (listener_ != nullptr && listener_->OnCharKey(ch)) {
            continue;
        }
        if (ch == '\r' && page_number_ == shown) {
            SubmitForm(form_name);
        }
        if (page_number_ != shown) {
            return true;
        }
        if (ch == '\b') {
            if (!field->value.empty()) {
                field->value.pop_back();
            }
        } else if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F &&
                   rejected.find(ch) == std::string::npos) {
            field->value += ch;
        }
    }
    return true;
}

bool HeadlessHtmlView::Paste(const std::string& form_name, const std::string& field_name,
                             const std::string& text) {
    PageField* field = TextField(form_name, field_name);
    if (field == nullptr) {
        return false;
    }
    field->value += WithoutRejected(text, RejectedBy(field->id));
    return true;
}

std::string HeadlessHtmlView::Value(const std::string& form_name,
                                    const std::string& field_name) const {
    const PageField* field = page_.Field(page_.FindField(form_name, field_name));
    return field != nullptr ? field->value : std::string();
}

PageField* HeadlessHtmlView::TextField(const std::string& form_name,
                                       const std::string& field_name) {
    PageField* field = page_.Field(page_.FindField(form_name, field_name));
    if (field == nullptr || field->disabled ||
        (field->kind != PageField::Kind::kText && field->kind != PageField::Kind::kTextArea)) {
        return nullptr;
    }
    return field;
}

std::string HeadlessHtmlView::RejectedBy(FieldId field) const {
    auto found = rejected_.find(field);
    return found != rejected_.end() ? found->second : std::string();
}

}  // namespace torvex::platform
