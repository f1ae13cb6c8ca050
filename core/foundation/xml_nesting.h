#pragma once

#include <cstddef>
#include <string_view>

namespace torvex {

// TinyXML parses nested elements by recursion; a hostile document of a few thousand open tags
// would take the stack down before the parser could refuse it. Counting the nesting of the tags
// first is cheap: comments, CDATA sections, declarations and quoted attribute values are skipped
// as the parser skips them, and anything unterminated ends the count (the parser refuses it).
// False when elements nest deeper than max_depth.
bool XmlNestingWithin(std::string_view body, std::size_t max_depth);

}  // namespace torvex
