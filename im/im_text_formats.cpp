/*
 * Chooses the converter for a message by its network number, and holds the plain-text converter
 * that several branches share.
 */
#include "im/im_text_formats.h"

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"

namespace torvex {

void PlainTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain) {
    rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
        "\\cf1\\f0\\fs20 " +
        RtfEscape(text) + "\\par}";
    // The plain copy is the text before escaping, so only the RTF version carries backslash
    // sequences.
    plain = text;
}

bool ImNetworkTextToChatRtf(int32_t network, std::string_view text, std::string& rtf,
                            std::string& plain) {
    switch (network) {
        case 1:
            YahooTextToChatRtf(text, rtf, plain);
            return true;
        case 2:
            return MsnTextToChatRtf(text, rtf, plain);
        case 3:
            PlainTextToChatRtf(text, rtf, plain);
            return true;
        case 4:
            // Taking the first six characters works for shorter or empty text too; whatever does
            // not open with the tag, in either case, goes out as escaped plain text.
            if (StartsWithNoCase(text.substr(0, 6), "<HTML>")) {
                AolHtmlToChatRtf(text, rtf, plain);
            } else {
                PlainTextToChatRtf(text, rtf, plain);
            }
            return true;
        default:
            rtf = text;
            plain = text;
            return true;
    }
}

}  // namespace torvex
