#pragma once

#include <cstddef>
#include <string_view>

namespace torvex {

// Whether no element of the XML text lies deeper than max_depth, judged without parsing. The XML
// reader nests one call per element level, so a document from outside is measured with this
// before it is read: nesting deep enough to exhaust the stack is refused instead.
//
// The count never comes out lower than the reader's: where the two could read the text apart (a
// quoted attribute value that holds "<" or ">"), the text is refused too.
bool XmlNestingWithin(std::string_view text, std::size_t max_depth);

}  // namespace torvex
