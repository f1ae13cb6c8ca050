#include "foundation/xml_nesting.h"

#include <cctype>

namespace torvex {
namespace {

constexpr std::size_t kEnd = std::string_view::npos;

// Where an element name may start: a letter, "_", or any byte of a multi-byte character.
bool IsNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) != 0 || c == '_';
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The position just behind the first `marker` at or after `from`; the end of the text when there
// is none.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view marker) {
    const std::size_t found = text.find(marker, from);
    return found == kEnd ? text.size() : found + marker.size();
}

// The position of the ">" that ends the tag whose text starts at `from`, with attribute values
// quoted after "=" read as values; kEnd when the tag does not end. False in `clear` when a
// quoted value holds "<" or ">", where readers differ on where the tag ends.
std::size_t TagEnd(std::string_view text, std::size_t from, bool& clear) {
    clear = true;
    bool after_equals = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') {
            return i;
        }
        if (after_equals && (c == '"' || c == '\'')) {
            const std::size_t close = text.find(c, i + 1);
            if (close == kEnd) {
                return kEnd;
            }
            if (text.substr(i + 1, close - i - 1).find_first_of("<>") != kEnd) {
                clear = false;
                return kEnd;
            }
            i = close;
            after_equals = false;
            continue;
        }
        if (c == '=') {
            after_equals = true;
        } else if (!IsBlank(c)) {
            after_equals = false;
        }
    }
    return kEnd;
}

}  // namespace

bool XmlNestingWithin(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != kEnd) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = SkipPast(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = SkipPast(text, at + 9, "]]>");
        } else if (rest.starts_with("</")) {
            if (depth > 0) {
                --depth;
            }
            at = SkipPast(text, at + 2, ">");
        } else if (rest.size() > 1 && (IsNameStart(rest[1]) || rest[1] == '?')) {
            bool clear = true;
            const std::size_t end = TagEnd(text, at + 1, clear);
            if (!clear) {
                return false;
            }
            if (end == kEnd) {
                return true;
            }
            // "<?...>" and "<name/>" open nothing.
            if (rest[1] != '?' && text[end - 1] != '/' && ++depth > max_depth) {
                return false;
            }
            at = end + 1;
        } else {
            // A declaration such as "<!DOCTYPE ...>", or a stray "<": read to the first ">",
            // quotes or not.
            at = SkipPast(text, at + 1, ">");
        }
    }
    return true;
}

}  // namespace torvex
