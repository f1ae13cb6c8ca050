#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "im/im_text_formats.h"

namespace torvex {
namespace {

constexpr char kFormatHeader[] = "X-MMS-IM-Format:";

// What the X-MMS-IM-Format header line sets.
struct MsnFormat {
    std::string font;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
};

// Every line between LFs, empty ones included.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

// The value of a "NAME=value" field: behind the "=", up to the first white space.
std::string FieldValue(std::string_view field) {
    std::string_view value = field.substr(field.find('=') + 1);
    return std::string(value.substr(0, value.find_first_of(" \t\r\n")));
}

// "CO=" holds up to six hexadecimal digits, read from the left as pairs: red, green, blue.
void ReadColor(std::string_view value, MsnFormat& format) {
    std::string digits = ToUpper(value.substr(0, 6));
    std::string_view pairs = digits;
    format.red = ParseHexPair(pairs.substr(0, 2));
    format.green = pairs.size() > 2 ? ParseHexPair(pairs.substr(2, 2)) : 0;
    format.blue = pairs.size() > 4 ? ParseHexPair(pairs.substr(4, 2)) : 0;
}

// The fields behind "X-MMS-IM-Format:", separated by ";". The character set and pitch fields
// ("CS=", "PF=") change nothing in the chat RTF.
void ReadFormat(std::string_view line, MsnFormat& format) {
    std::string fields(line.substr(sizeof(kFormatHeader) - 1));
    Trim(fields, " ");
    std::vector<std::string> parts;
    SplitString(parts, fields.c_str(), ';');
    for (std::string& field : parts) {
        Trim(field, " ");
        if (StartsWithNoCase(field, "FN=")) {
            format.font = FieldValue(field);  // percent escapes are kept as they are
        } else if (StartsWithNoCase(field, "EF=")) {
            std::string effects = FieldValue(field);
            format.bold = effects.find('B') != std::string::npos;
            format.italic = effects.find('I') != std::string::npos;
            format.underline = effects.find('U') != std::string::npos;
            format.strike = effects.find('S') != std::string::npos;
        } else if (StartsWithNoCase(field, "CO=")) {
            ReadColor(FieldValue(field), format);
        }
    }
}

// Checks the header lines and reads the format; body_line is the first line of the body.
bool ReadHeader(const std::vector<std::string_view>& lines, MsnFormat& format, size_t& body_line) {
    if (lines.size() < 3 || !EqualsNoCase(lines[0], "MIME-Version: 1.0", 1) ||
        !StartsWithNoCase(lines[1], "Content-Type:")) {
        return false;
    }
    if (lines[2].empty()) {
        body_line = 3;
        return true;
    }
    if (StartsWithNoCase(lines[2], kFormatHeader)) {
        ReadFormat(lines[2], format);
    }
    if (lines.size() < 4 || !lines[3].empty()) {
        return false;
    }
    body_line = 4;
    return true;
}

}  // namespace

bool MsnTextToChatRtf(std::string_view text, std::string& rtf, std::string& plain) {
    std::string unfolded(text);
    std::erase(unfolded, '\r');
    const std::vector<std::string_view> lines = SplitLines(unfolded);
    MsnFormat format;
    size_t body_line = 0;
    if (!ReadHeader(lines, format, body_line)) {
        return false;
    }
    std::string body;
    for (size_t i = body_line; i < lines.size(); ++i) {
        body += lines[i];
        if (i + 1 < lines.size()) {
            body += '\n';
        }
    }

    rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss " + RtfFaceName(format.font) + ";}{\\colortbl ;" +
          Format("\\red%u\\green%u\\blue%u;}\\f0\\cf1\r\n", format.red, format.green, format.blue);
    rtf += format.underline ? "\\ul" : "";
    rtf += format.bold ? "\\b" : "";
    rtf += format.italic ? "\\i" : "";
    rtf += format.strike ? "\\strike" : "";
    rtf += "\\fs26 " + RtfEscape(body) + "\r\n ";
    rtf += format.strike ? "\\strike" : "";
    rtf += "\\par}";
    plain = body;
    return true;
}

}  // namespace torvex
