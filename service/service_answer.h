#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class TiXmlDocument;
class TiXmlNode;

namespace torvex {

// One node of a service answer, read by the rules every answer reader shares. A node of a
// document stays valid as long as its ServiceAnswer.
class AnswerNode {
public:
    explicit AnswerNode(const TiXmlNode* node) : node_(node) {}

    // Visits the children in document order with the name each is matched by: an element's
    // name, or the text of a text or comment node (so a bare "err" text reads as a refusal). The
    // visit returns false to stop the walk; Walk then returns false too.
    using Visit = std::function<bool(std::string_view name, const AnswerNode& child)>;
    bool Walk(const Visit& visit) const;

    // The text of the first child when that child is a text node; else the empty text.
    std::string Value() const;
    // The value read as a decimal number: leading blanks, a sign, then digits up to the first
    // other character; 0 when there are no digits. A number beyond 32 bits is held at the bound.
    int32_t Number() const;
    // A flag that is true when the value is exactly the word.
    bool IsWord(std::string_view word) const { return Value() == word; }
    // A flag that is true when the value read as a number is 1.
    bool IsOne() const { return Number() == 1; }

private:
    const TiXmlNode* node_;
};

// A whole answer of the service, parsed once.
class ServiceAnswer {
public:
    // The longest answer that is read; anything longer is refused like a malformed one.
    static constexpr size_t kMaxAnswerSize = size_t{8} << 20;
    // The deepest nesting of elements that is read; the service's answers nest a few deep.
    static constexpr size_t kMaxAnswerDepth = 32;

    ServiceAnswer();
    ~ServiceAnswer();
    ServiceAnswer(const ServiceAnswer&) = delete;
    ServiceAnswer& operator=(const ServiceAnswer&) = delete;

    // False for an empty, oversized, too deeply nested or malformed text, and for a document
    // without a root element. Declarations and comments before the root are passed over; its name
    // is not checked. Runs of white space in values read as one blank, as the service's readers
    // have always seen them.
    bool Parse(std::string_view text);

    // The root element; only after Parse returned true.
    AnswerNode Root() const;

private:
    std::unique_ptr<TiXmlDocument> document_;
};

// A value read as a decimal number, as AnswerNode::Number reads it; for values some answers
// carry outside the document's tree.
int32_t AnswerNumber(std::string_view text);

// True when the root holds a child named "err" (the service's refusal).
bool HasRefusal(const AnswerNode& root);

// The children of one family element, by name; a name given twice keeps its last value.
struct AnswerFields {
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const { return values.contains(name); }
    // The value read as AnswerNode::Number reads it.
    int32_t Number(std::string_view name) const;

    std::map<std::string, std::string, std::less<>> values;
};

AnswerFields ReadAnswerFields(const AnswerNode& element);

// The walk most readers share: each element of the family in document order, until a refusal.
// False for a broken answer, one without a root, or a refusal; what was handled before a refusal
// stays handled.
template <typename Handle>
bool ReadAnswerFamilies(const std::string& answer, std::string_view family, Handle handle) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    return document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            return false;
        }
        if (name == family) {
            handle(ReadAnswerFields(child));
        }
        return true;
    });
}

}  // namespace torvex
