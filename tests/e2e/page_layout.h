// Where a page that a copy of the program shows lays out its links and form controls, as the copy
// traces it ("<key>.layout", the lines of HtmlView::ReportLayout), and the elements a scenario
// picks there with a small selector: a tag, or "*" for any, then attributes that must hold,
// "[href=PAD1]" for a value and "[href^=AC:]" for its start ("a[href=LOGS]",
// "input[form=signin][name=login]").

#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rect.h"

namespace torvex::e2e {

struct LaidOutElement {
    std::string tag;
    platform::Rect box;  // in the view
    std::map<std::string, std::string> attributes;
};

struct PageLayout {
    // The view's top-level X window, and the view's place in it.
    unsigned long window = 0;
    platform::Rect view;
    // The page's focused element, and whether the page has the keyboard.
    bool has_keyboard = false;
    std::string focus_tag;
    std::string focus_form;
    std::string focus_name;
    std::vector<LaidOutElement> elements;
};

namespace layout_detail {

inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    return fields;
}

inline int Number(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

inline platform::Rect Box(const std::vector<std::string>& fields, std::size_t first) {
    const int left = Number(fields[first]);
    const int top = Number(fields[first + 1]);
    return {left, top, left + Number(fields[first + 2]), top + Number(fields[first + 3])};
}

}  // namespace layout_detail

// Nullopt for a text without the view's line (none traced yet).
inline std::optional<PageLayout> ParsePageLayout(const std::string& text) {
    using namespace layout_detail;
    PageLayout layout;
    bool viewed = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() >= 6 && fields[0] == "view") {
            layout.window = std::strtoul(fields[1].c_str(), nullptr, 10);
            layout.view = Box(fields, 2);
            viewed = true;
        } else if (fields.size() >= 5 && fields[0] == "focus") {
            layout.has_keyboard = fields[1] == "1";
            layout.focus_tag = fields[2];
            layout.focus_form = fields[3];
            layout.focus_name = fields[4];
        } else if (fields.size() >= 5) {
            LaidOutElement element{fields[0], Box(fields, 1), {}};
            for (std::size_t i = 5; i < fields.size(); ++i) {
                const std::size_t equals = fields[i].find('=');
                if (equals != std::string::npos) {
                    element.attributes[fields[i].substr(0, equals)] = fields[i].substr(equals + 1);
                }
            }
            layout.elements.push_back(std::move(element));
        }
    }
    return viewed ? std::optional<PageLayout>(std::move(layout)) : std::nullopt;
}

// Whether the element is one that the selector picks.
inline bool Picks(std::string_view selector, const LaidOutElement& element) {
    const std::size_t bracket = std::min(selector.find('['), selector.size());
    const std::string_view tag = selector.substr(0, bracket);
    if (tag != "*" && tag != element.tag) {
        return false;
    }
    for (std::size_t at = bracket; at < selector.size();) {
        const std::size_t close = selector.find(']', at);
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view test = selector.substr(at + 1, close - at - 1);
        const std::size_t equals = test.find('=');
        const bool prefix =
            equals != std::string_view::npos && equals > 0 && test[equals - 1] == '^';
        const std::string name(test.substr(0, prefix ? equals - 1 : equals));
        const std::string_view wanted =
            equals == std::string_view::npos ? std::string_view() : test.substr(equals + 1);
        const auto found = element.attributes.find(name);
        if (found == element.attributes.end() ||
            (equals != std::string_view::npos &&
             (prefix ? !found->second.starts_with(wanted) : found->second != wanted))) {
            return false;
        }
        at = close + 1;
    }
    return true;
}

// The elements the selector picks, in the page's order.
inline std::vector<LaidOutElement> Picked(const PageLayout& layout, std::string_view selector) {
    std::vector<LaidOutElement> picked;
    for (const LaidOutElement& element : layout.elements) {
        if (Picks(selector, element)) {
            picked.push_back(element);
        }
    }
    return picked;
}

}  // namespace torvex::e2e
