#include "service/xml_document.h"

#include <tinyxml.h>

#include <string>

#include "foundation/xml_nesting.h"

namespace torvex {
namespace {

// The longest character TinyXML steps over by its first byte.
constexpr std::size_t kLongestCharacter = 4;

}  // namespace

bool ReadXmlDocument(std::string_view text, std::size_t max_depth, TiXmlDocument& document) {
    if (!XmlNestingWithin(text, max_depth)) {
        return false;
    }
    std::string terminated;
    terminated.reserve(text.size() + kLongestCharacter);
    terminated.append(text).append(kLongestCharacter, '\0');
    document.Parse(terminated.c_str());
    return !document.Error();
}

}  // namespace torvex
