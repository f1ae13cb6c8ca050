#pragma once

#include <string_view>

#include "platform/rich_text.h"

namespace torvex {

// Reads a chat RTF document (a peer's, a saved one, our own) into rich text: text with bold,
// italic, underline, strike-out, face, size and colour, line ends, hyperlink fields whose address
// is a web or mail address, and pictures given as device-independent bitmaps, also inside
// objects. The document is data: control words the model does not know are dropped, other
// destinations are skipped, and the input's length, the nesting depth, the tables, the text and
// every picture are bounded. False, with out left as it was, when the text does not begin with
// "{\rtf".
bool ReadRtf(std::string_view rtf, platform::RichText& out);

}  // namespace torvex
