#include "platform/page_model.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace torvex::platform {
namespace {

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// Runs of white space become one blank, none at the ends: how an option's text becomes its value.
std::string CollapseSpace(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (IsAsciiSpace(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
        }
        blank = false;
        out += c;
    }
    return out;
}

const char* Attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute != nullptr ? attribute->value : nullptr;
}

std::string AttributeOr(const GumboElement& element, const char* name, std::string fallback) {
    const char* value = Attribute(element, name);
    return value != nullptr ? std::string(value) : fallback;
}

bool HasAttribute(const GumboElement& element, const char* name) {
    return Attribute(element, name) != nullptr;
}

void AppendText(const GumboNode& node, std::string& out) {
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
        node.type == GUMBO_NODE_CDATA) {
        out += node.v.text.text;
        return;
    }
    if (node.type != GUMBO_NODE_ELEMENT && node.type != GUMBO_NODE_TEMPLATE) {
        return;
    }
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        AppendText(*static_cast<const GumboNode*>(children.data[i]), out);
    }
}

std::string TextOf(const GumboNode& node) {
    std::string out;
    AppendText(node, out);
    return out;
}

struct OptionState {
    std::string value;
    bool selected;
    bool disabled;
};

void CollectOptions(const GumboNode& node, std::vector<OptionState>& options) {
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const GumboNode& child = *static_cast<const GumboNode*>(children.data[i]);
        if (child.type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        const GumboElement& element = child.v.element;
        if (element.tag == GUMBO_TAG_OPTION) {
            options.push_back({AttributeOr(element, "value", CollapseSpace(TextOf(child))),
                               HasAttribute(element, "selected"),
                               HasAttribute(element, "disabled")});
        } else if (element.tag == GUMBO_TAG_OPTGROUP) {
            CollectOptions(child, options);
        }
    }
}

// A single-choice list shows its last selected option, or its first enabled one when none is;
// a multiple-choice list sends exactly the selected ones. Disabled options are never sent.
std::vector<std::string> SelectedValues(const GumboNode& select) {
    std::vector<OptionState> options;
    CollectOptions(select, options);
    std::vector<std::string> values;
    if (HasAttribute(select.v.element, "multiple")) {
        for (const OptionState& option : options) {
            if (option.selected && !option.disabled) {
                values.push_back(option.value);
            }
        }
        return values;
    }
    const OptionState* shown = nullptr;
    for (const OptionState& option : options) {
        if (option.selected) {
            shown = &option;
        }
    }
    if (shown == nullptr) {
        auto first = std::find_if(options.begin(), options.end(),
                                  [](const OptionState& option) { return !option.disabled; });
        if (first != options.end()) {
            shown = &*first;
        }
    }
    if (shown != nullptr && !shown->disabled) {
        values.push_back(shown->value);
    }
    return values;
}

PageField::Kind InputKind(const GumboElement& input) {
    const std::string type = Lower(AttributeOr(input, "type", ""));
    if (type == "checkbox" || type == "radio") {
        return PageField::Kind::kCheckable;
    }
    if (type == "submit" || type == "image") {
        return PageField::Kind::kSubmit;
    }
    if (type == "reset" || type == "button" || type == "file") {
        return PageField::Kind::kUnsent;
    }
    return PageField::Kind::kText;
}

PageField::Kind ButtonKind(const GumboElement& button) {
    const std::string type = Lower(AttributeOr(button, "type", ""));
    return type == "reset" || type == "button" ? PageField::Kind::kUnsent
                                               : PageField::Kind::kSubmit;
}

}  // namespace

class PageParser {
public:
    explicit PageParser(PageModel& model) : model_(model) {}

    void Visit(const GumboNode& node, int form) {
        if (node.type != GUMBO_NODE_ELEMENT && node.type != GUMBO_NODE_TEMPLATE) {
            return;
        }
        const GumboElement& element = node.v.element;
        if (const char* id = Attribute(element, "id")) {
            model_.anchors_.push_back(id);
        }
        switch (element.tag) {
            case GUMBO_TAG_A:
                if (const char* href = Attribute(element, "href")) {
                    model_.links_.push_back(href);
                }
                if (const char* name = Attribute(element, "name")) {
                    model_.anchors_.push_back(name);
                }
                break;
            case GUMBO_TAG_FORM:
                model_.forms_.push_back({AttributeOr(element, "name", ""), {}});
                form = static_cast<int>(model_.forms_.size()) - 1;
                break;
            case GUMBO_TAG_INPUT:
            case GUMBO_TAG_BUTTON:
            case GUMBO_TAG_SELECT:
            case GUMBO_TAG_TEXTAREA:
                if (form >= 0) {
                    AddField(node, model_.forms_[form]);
                }
                return;
            default:
                break;
        }
        const GumboVector& children = element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            Visit(*static_cast<const GumboNode*>(children.data[i]), form);
        }
    }

private:
    void AddField(const GumboNode& node, PageForm& form) {
        const GumboElement& element = node.v.element;
        PageField field;
        field.id = ++last_id_;
        field.name = AttributeOr(element, "name", "");
        field.disabled = HasAttribute(element, "disabled");
        switch (element.tag) {
            case GUMBO_TAG_INPUT:
                field.kind = InputKind(element);
                field.checked = HasAttribute(element, "checked");
                field.value = AttributeOr(element, "value",
                                          field.kind == PageField::Kind::kCheckable ? "on" : "");
                break;
            case GUMBO_TAG_BUTTON:
                field.kind = ButtonKind(element);
                field.value = AttributeOr(element, "value", "");
                break;
            case GUMBO_TAG_SELECT:
                field.kind = PageField::Kind::kSelect;
                field.selected = SelectedValues(node);
                break;
            default:
                field.kind = PageField::Kind::kTextArea;
                field.value = TextOf(node);
                break;
        }
        form.fields.push_back(std::move(field));
    }

    PageModel& model_;
    FieldId last_id_ = 0;
};

PageModel PageModel::Parse(std::string_view html) {
    PageModel model;
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
        [](GumboOutput* parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    if (output != nullptr) {
        PageParser(model).Visit(*output->root, -1);
    }
    return model;
}

const PageField* PageForm::DefaultButton() const {
    for (const PageField& field : fields) {
        if (field.kind == PageField::Kind::kSubmit && !field.disabled) {
            return &field;
        }
    }
    return nullptr;
}

const PageForm* PageModel::FindForm(const std::string& name) const {
    for (const PageForm& form : forms_) {
        if (form.name == name) {
            return &form;
        }
    }
    return nullptr;
}

FieldId PageModel::FindField(const std::string& form_name, const std::string& field_name) const {
    const PageForm* form = FindForm(form_name);
    if (form == nullptr) {
        return 0;
    }
    for (const PageField& field : form->fields) {
        if (field.name == field_name) {
            return field.id;
        }
    }
    return 0;
}

const PageField* PageModel::Field(FieldId id) const {
    const PageForm* form = FormOf(id);
    if (form == nullptr) {
        return nullptr;
    }
    return &*std::find_if(form->fields.begin(), form->fields.end(),
                          [id](const PageField& field) { return field.id == id; });
}

PageField* PageModel::Field(FieldId id) {
    return const_cast<PageField*>(std::as_const(*this).Field(id));
}

const PageForm* PageModel::FormOf(FieldId id) const {
    // Fields are numbered in document order, but the fields of one form need not follow each
    // other: forms nest in templates, and a form closed inside a formatting element takes later
    // fields back. So membership is looked up, never inferred from the numbers.
    for (const PageForm& form : forms_) {
        for (const PageField& field : form.fields) {
            if (field.id == id) {
                return &form;
            }
        }
    }
    return nullptr;
}

std::optional<FieldAddress> PageModel::AddressOf(FieldId id) const {
    const PageForm* form = FormOf(id);
    // A field of a later form with a repeated name cannot be addressed by names.
    if (form == nullptr || FindForm(form->name) != form) {
        return std::nullopt;
    }
    const PageField& target = *Field(id);
    FieldAddress address{form->name, target.name, 0};
    for (const PageField& field : form->fields) {
        if (field.id == id) {
            break;
        }
        if (field.name == target.name) {
            ++address.nth;
        }
    }
    return address;
}

FormFields Submission(const PageForm& form, const PageField* pressed) {
    FormFields out;
    for (const PageField& field : form.fields) {
        if (field.kind == PageField::Kind::kSubmit) {
            if (&field == pressed && !field.name.empty()) {
                out.push_back({field.name, field.value});
            }
            continue;
        }
        if (field.name.empty() || field.disabled) {
            continue;
        }
        switch (field.kind) {
            case PageField::Kind::kSelect:
                for (const std::string& value : field.selected) {
                    out.push_back({field.name, value});
                }
                break;
            case PageField::Kind::kCheckable:
                if (field.checked) {
                    out.push_back({field.name, field.value});
                }
                break;
            case PageField::Kind::kUnsent:
                break;
            default:
                out.push_back({field.name, field.value});
                break;
        }
    }
    if (pressed != nullptr) {
        out.push_back({"submit", pressed->value});
    }
    return out;
}

std::string WithoutRejected(std::string_view text, std::string_view rejected) {
    std::string out;
    for (char c : text) {
        if (rejected.find(c) == std::string_view::npos) {
            out += c;
        }
    }
    return out;
}

}  // namespace torvex::platform
