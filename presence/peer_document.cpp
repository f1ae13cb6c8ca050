/*
 * Turns received XML into a tree of PeerElement values and writes outgoing documents as text.
 * Reading goes through a TinyXML document that lives only inside ReadPeerDocument; Copy moves what
 * is needed into plain strings and vectors, so the result doesn't depend on the parser. Lookups
 * then scan an element's direct children, with repeated names settled in favour of the last.
 * Writing appends to one string from the constructor to Finish, which ends the writer's use.
 */
#include "presence/peer_document.h"

#include <tinyxml.h>

#include <cctype>
#include <climits>

#include "service/xml_document.h"

namespace torvex {
namespace {

// Copies an element with its element children; false when the document holds more elements
// than the bound.
bool Copy(const TiXmlElement& source, PeerElement& target, std::size_t& budget) {
    // The budget is shared by the whole recursion and the root counts too: with 4096, a root with
    // 4095 descendants passes and one more fails.
    if (budget == 0) {
        return false;
    }
    --budget;
    target.name = source.ValueStr();
    // Only a leading text node counts: an element that starts with a child element keeps an empty
    // text, even if text follows that child.
    const TiXmlNode* first = source.FirstChild();
    if (first != nullptr && first->ToText() != nullptr) {
        target.text = first->ValueStr();
    }
    for (const TiXmlElement* child = source.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // The new child is filled in place; the recursion grows only that child's own vector, so
        // the reference from back() stays valid.
        target.children.emplace_back();
        if (!Copy(*child, target.children.back(), budget)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::string& PeerElement::Field(std::string_view field) const {
    // A static empty string lets the function return a reference even when nothing matches. Other
    // results point into this element and last only as long as its children are unchanged.
    static const std::string kEmpty;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (it->name == field) {
            return it->text;
        }
    }
    return kEmpty;
}

bool PeerElement::Has(std::string_view field) const {
    for (const PeerElement& child : children) {
        if (child.name == field) {
            return true;
        }
    }
    return false;
}

int32_t PeerElement::Number(std::string_view field, int32_t absent) const {
    // Field gives an empty string both for an absent child and for an empty one, so Has must
    // decide first: absent gives the default, empty gives 0.
    if (!Has(field)) {
        return absent;
    }
    const std::string& text = Field(field);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps the 64-bit value from overflowing however long the text
        // is. The cap is 2147483648, one above INT32_MAX, so that "-2147483648" still comes out
        // exact; without the minus sign the check below lowers it to 2147483647.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) {
            value = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// The pointers refer into children, so they dangle once that vector changes or the element goes.
std::vector<const PeerElement*> PeerElement::All(std::string_view field) const {
    std::vector<const PeerElement*> found;
    for (const PeerElement& child : children) {
        if (child.name == field) {
            found.push_back(&child);
        }
    }
    return found;
}

bool ReadPeerDocument(std::string_view body, std::vector<PeerElement>& families) {
    families.clear();
    TiXmlDocument document;
    // The size is tested first, so an oversized body is never handed to the parser.
    if (body.size() > kMaxPeerDocumentBytes ||
        !ReadXmlDocument(body, kMaxPeerDocumentDepth, document)) {
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        return false;
    }
    std::size_t budget = kMaxPeerDocumentElements;
    PeerElement copy;
    if (!Copy(*root, copy, budget)) {
        return false;
    }
    // The output is filled only after the whole copy succeeded, so a document that runs over the
    // budget leaves no partial families behind.
    families = std::move(copy.children);
    return true;
}

std::string XmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // A single pass over the input never escapes the ampersand of an entity it has just written.
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

PeerDocumentWriter::PeerDocumentWriter(std::string_view family) : family_(family) {
    document_ = "<torvex><" + family_ + ">";
}

// Only the value is escaped; the name goes in as given, so it must already be a valid element
// name.
PeerDocumentWriter& PeerDocumentWriter::Text(std::string_view name, std::string_view value) {
    document_.append("<").append(name).append(">");
    document_ += XmlEscape(value);
    document_.append("</").append(name).append(">");
    return *this;
}

PeerDocumentWriter& PeerDocumentWriter::Number(std::string_view name, int32_t value) {
    return Text(name, std::to_string(value));
}

// Nothing tracks open elements: each Open needs a Close with the same name, innermost first and
// before Finish, or the document is not well-formed.
PeerDocumentWriter& PeerDocumentWriter::Open(std::string_view name) {
    document_.append("<").append(name).append(">");
    return *this;
}

PeerDocumentWriter& PeerDocumentWriter::Close(std::string_view name) {
    document_.append("</").append(name).append(">");
    return *this;
}

// Moves the text out, so it may be called only once, as the last call.
std::string PeerDocumentWriter::Finish() {
    document_ += "</" + family_ + "></torvex>";
    return std::move(document_);
}

}  // namespace torvex
