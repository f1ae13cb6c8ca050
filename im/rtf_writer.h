#pragma once

#include <string>

#include "platform/rich_text.h"

namespace torvex {

// Writes rich text as the chat RTF that controls stream out and peers read: a font table of the
// faces in order of first use, a colour table behind the automatic colour, "\pard", then the
// text with formatting words where the format changes, "\par" for line ends, links as hyperlink
// fields and pictures as embedded objects showing a device-independent bitmap. ReadRtf reads it
// back into equal rich text.
std::string WriteRtf(const platform::RichText& text);

}  // namespace torvex
