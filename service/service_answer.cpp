/*
 * Wraps a TinyXML document so that answer readers share one way of walking children, reading text
 * and converting numbers. ServiceAnswer parses and owns the tree, AnswerNode is a bare pointer
 * into it, and AnswerFields copies values out so they outlive it.
 */
#include "service/service_answer.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "service/xml_document.h"

namespace torvex {

bool AnswerNode::Walk(const Visit& visit) const {
    for (const TiXmlNode* child = node_->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // Elements are matched by their name, text and comments by their text; both are what
        // TinyXML calls the node's value.
        const char* name = child->Value();
        // A null name becomes the empty text, because a string_view must not be built from a null
        // pointer.
        if (!visit(name != nullptr ? name : "", AnswerNode(child))) {
            return false;
        }
    }
    return true;
}

std::string AnswerNode::Value() const {
    const TiXmlNode* first = node_->FirstChild();
    // Only the first child is looked at, so text that follows a comment or a nested element reads
    // as empty.
    if (first == nullptr || first->ToText() == nullptr || first->Value() == nullptr) {
        return {};
    }
    return first->Value();
}

int32_t AnswerNode::Number() const {
    return AnswerNumber(Value());
}

int32_t AnswerNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    // The bound is 2147483648, one past the largest int32_t, so "-2147483648" keeps its exact
    // value while the positive form is clamped to 2147483647. Capping at each digit also keeps the
    // 64-bit product from overflowing on long input.
    constexpr int64_t kBound = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = std::min(value * 10 + (text[at] - '0'), kBound);
    }
    if (negative) {
        value = -value;
    }
    value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

// Defined here because the header only forward-declares TiXmlDocument, and unique_ptr needs the
// complete type to destroy it.
ServiceAnswer::ServiceAnswer() = default;
ServiceAnswer::~ServiceAnswer() = default;

bool ServiceAnswer::Parse(std::string_view text) {
    // Dropping the old tree first means a failed Parse leaves no document, and nodes taken from an
    // earlier answer become invalid.
    document_.reset();
    if (text.empty() || text.size() > kMaxAnswerSize) {
        return false;
    }
    auto document = std::make_unique<TiXmlDocument>();
    if (!ReadXmlDocument(text, kMaxAnswerDepth, *document) || document->RootElement() == nullptr) {
        return false;
    }
    document_ = std::move(document);
    return true;
}

AnswerNode ServiceAnswer::Root() const {
    return AnswerNode(document_->RootElement());
}

bool HasRefusal(const AnswerNode& root) {
    return !root.Walk([](std::string_view name, const AnswerNode&) { return name != "err"; });
}

std::string AnswerFields::Get(std::string_view name) const {
    // The map's transparent comparison finds a string_view without building a string; a missing
    // name gives the empty text, which Number reads as 0.
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

int32_t AnswerFields::Number(std::string_view name) const {
    return AnswerNumber(Get(name));
}

AnswerFields ReadAnswerFields(const AnswerNode& element) {
    AnswerFields fields;
    element.Walk([&fields](std::string_view name, const AnswerNode& child) {
        fields.values[std::string(name)] = child.Value();
        return true;
    });
    return fields;
}

}  // namespace torvex
