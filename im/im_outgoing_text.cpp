/*
 * Turns the RTF of one typed message into the text format of the network it goes to.
 * ConvertRtfForNetwork picks the converter by network number. The MSN one searches the RTF
 * directly, through the helpers at the top, because its header holds a single font, colour and set
 * of effects for the whole message. The other three let ParseRtfRuns cut the RTF into runs and
 * write these out in order. The functions share no state; NormalizeMsnEmoticons stands apart and
 * changes its text in place.
 */
#include "im/im_outgoing_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

constexpr char kEscape = '\x1b';

// The cast matters: std::isalpha is undefined for a negative value, which a UTF-8 byte above 0x7F
// has where char is signed.
bool IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string_view LeadingLetters(std::string_view word) {
    size_t letters = 0;
    while (letters < word.size() && IsLetter(word[letters])) {
        ++letters;
    }
    return word.substr(0, letters);
}

// The control word starting at the backslash at pos: its letters, and the position behind its
// number and the one blank that ends it.
std::pair<std::string_view, size_t> ControlWordAt(std::string_view rtf, size_t pos) {
    // For "\fs20 Hi" at position 0 this gives "fs" and 6, the position of the "H".
    size_t end = RtfControlWordEnd(rtf, pos);
    const std::string_view word = rtf.substr(pos + 1, end - pos - 1);
    // One blank belongs to the control word as its end; a second blank is text and stays.
    if (end < rtf.size() && rtf[end] == ' ') {
        ++end;
    }
    return {LeadingLetters(word), end};
}

// The characters of an RTF fragment without its control words: escaped backslashes and braces
// as themselves, "\uN?" as its character, other escapes dropped.
std::string RtfFragmentText(std::string_view rtf) {
    std::string text;
    for (size_t pos = 0; pos < rtf.size();) {
        const char c = rtf[pos];
        if (c != '\\') {
            if (c != '{' && c != '}') {
                text += c;
            }
            ++pos;
        } else if (pos + 1 < rtf.size() && !IsLetter(rtf[pos + 1])) {
            const char escaped = rtf[pos + 1];
            if (escaped == '\\' || escaped == '{' || escaped == '}') {
                text += escaped;
            }
            pos += 2;
        } else {
            const auto [word, end] = ControlWordAt(rtf, pos);
            int value = 0;
            // sscanf needs a terminated string, so the piece of the view is copied. Values below
            // 0x20 add nothing, which keeps control characters written this way out of the text.
            if (word == "u" &&
                std::sscanf(std::string(rtf.substr(pos, end - pos)).c_str(), "\\u%d", &value) ==
                    1 &&
                value >= 0x20) {
                platform::AppendUtf8(text, static_cast<char32_t>(value));
            }
            pos = word == "u" && end < rtf.size() ? end + 1 : end;
        }
    }
    return text;
}

// "B", "I", "U", "S" for the effects switched on anywhere, each once and in that order. Only
// whole control words count: "\blue" is not "\b".
std::string MsnEffects(std::string_view rtf) {
    bool found[4] = {};
    constexpr std::array<std::string_view, 4> kWords = {"b", "i", "ul", "strike"};
    for (size_t pos = rtf.find('\\'); pos != std::string_view::npos; pos = rtf.find('\\', pos)) {
        // Skipping both characters keeps the second backslash of "\\b" from being read as the
        // start of the control word "\b".
        if (pos + 1 < rtf.size() && !IsLetter(rtf[pos + 1])) {
            pos += 2;  // an escaped character
            continue;
        }
        const auto [word, end] = ControlWordAt(rtf, pos);
        for (size_t i = 0; i < kWords.size(); ++i) {
            found[i] = found[i] || word == kWords[i];
        }
        pos = end;
    }
    std::string effects;
    for (size_t i = 0; i < kWords.size(); ++i) {
        if (found[i]) {
            effects += "BIUS"[i];
        }
    }
    return effects;
}

// The first colour-table entry as "RRGGBB"; black without one.
std::string MsnColour(std::string_view rtf) {
    const size_t table = rtf.find("colortbl ;");
    if (table == std::string_view::npos) {
        return "000000";
    }
    // 10 is the length of "colortbl ;", whose semicolon closes the empty default entry, so the
    // rest starts at the first real colour. "\red255\green0\blue128" becomes "FF0080".
    const std::string_view rest = rtf.substr(table + 10);
    int red = 0;
    int green = 0;
    int blue = 0;
    if (std::sscanf(std::string(rest.substr(0, rest.find(";}"))).c_str(),
                    "\\red%d\\green%d\\blue%d", &red, &green, &blue) != 3) {
        return "000000";
    }
    // Clamping keeps each component at two digits; 300 would otherwise print as "12C" and lengthen
    // the colour to seven.
    const auto component = [](int value) { return std::clamp(value, 0, 255); };
    return Format("%02X%02X%02X", component(red), component(green), component(blue));
}

// The first font table entry's face; Arial without one. The face ends at its ";", so a second
// entry never becomes part of it.
std::string MsnFont(std::string_view rtf) {
    const size_t table = rtf.find("\\fonttbl");
    if (table == std::string_view::npos) {
        return "Arial";
    }
    // 8 is the length of "\fonttbl". In "{\fonttbl{\f0\fnil Tahoma;}{\f1 Arial;}}" the first blank
    // stands before "Tahoma" and the ";}}" behind "Arial", so the cut at the first ";" below
    // leaves "Tahoma".
    const size_t blank = rtf.find(' ', table + 8);
    const size_t end = rtf.find(";}}", table + 8);
    if (blank == std::string_view::npos || end == std::string_view::npos || blank > end) {
        return "Arial";
    }
    const std::string_view face = rtf.substr(blank + 1, end - blank - 1);
    return std::string(face.substr(0, face.find(';')));
}

// The first paragraph's text: behind "\pard" and the blank after it, up to the next "\par", or
// without one up to the document's closing brace.
std::string MsnBody(std::string_view rtf) {
    const size_t pard = rtf.find("\\pard");
    if (pard == std::string_view::npos) {
        return "";
    }
    const size_t blank = rtf.find(' ', pard);
    if (blank == std::string_view::npos) {
        return "";
    }
    const size_t start = blank + 1;
    // The search also stops at a following "\pard", whose first four characters match.
    size_t end = rtf.find("\\par", start);
    if (end == std::string_view::npos) {
        end = rtf.empty() ? 0 : rtf.size() - 1;
    }
    // When the blank is the last character, start lies one past end and the unsigned subtraction
    // would wrap; the test gives an empty body instead.
    return end > start ? RtfFragmentText(rtf.substr(start, end - start)) : "";
}

// A font face fit inside a quoted attribute of a tag.
std::string TagFace(std::string face) {
    // The face goes between double quotes in the Yahoo and AOL tags, where a quote would end the
    // attribute early; an escape character would begin a Yahoo code.
    std::erase_if(face, [](char c) { return c == '"' || c == '<' || c == '>' || c == kEscape; });
    return face;
}

}  // namespace

std::string ConvertRtfForMsn(std::string_view rtf) {
    std::string text(rtf);
    // Line breaks in RTF source are not message text; left in, they would be copied into the body
    // by RtfFragmentText.
    ReplaceAll(text, "\r\n", "");
    // The blank line behind the format line ends the header. The body is an argument, so a typed
    // "%" is not read as a format.
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n" +
           Format("X-MMS-IM-Format: FN=%s; EF=%s; CO=%s; CS=0; PF=22\r\n\r\n%s",
                  MsnFont(text).c_str(), MsnEffects(text).c_str(), MsnColour(text).c_str(),
                  MsnBody(text).c_str());
}

std::string ConvertRtfForYahoo(std::string_view rtf) {
    std::vector<RtfRun> runs;
    if (!ParseRtfRuns(rtf, runs)) {
        return "";
    }
    std::string out;
    for (const RtfRun& run : runs) {
        if (run.bold) {
            // The std::string is needed: a char plus a literal would be pointer arithmetic.
            out += kEscape + std::string("[1m");
        }
        if (run.italic) {
            out += kEscape + std::string("[2m");
        }
        if (run.underline) {
            out += kEscape + std::string("[4m");
        }
        out += kEscape + std::string("[#") + run.colour + "m";
        out += "<font face=\"" + TagFace(run.font) + "\" size=\"" + run.size + "\">";
        std::string text = run.text;
        // An escape character inside the text could be taken for the start of another code.
        std::erase(text, kEscape);
        out += text;
    }
    return out;
}

// Strike-through and the run's own size are not carried over. Readable RTF without runs still
// gives the bare HTML frame.
std::string ConvertRtfForAol(std::string_view rtf) {
    std::vector<RtfRun> runs;
    if (!ParseRtfRuns(rtf, runs)) {
        return "";
    }
    std::string out = "<HTML><BODY BGCOLOR=\"#ffffff\">";
    for (const RtfRun& run : runs) {
        out += "<FONT COLOR=\"#" + run.colour + "\" FACE=\"" + TagFace(run.font) +
               "\" LANG=\"0\" SIZE=3>";
        out += run.bold ? "<B>" : "";
        out += run.italic ? "<I>" : "";
        out += run.underline ? "<U>" : "";
        out += HtmlEscape(run.text, false);
        // Closing in the reverse order of opening keeps the tags properly nested.
        out += run.underline ? "</U>" : "";
        out += run.italic ? "</I>" : "";
        out += run.bold ? "</B>" : "";
        out += "</FONT>";
    }
    return out + "</BODY></HTML>";
}

// Formatting is dropped. The runs "Hi" and "there" give "Hi there ", with the blank behind the
// last run too.
std::string ConvertRtfForGoogle(std::string_view rtf) {
    std::vector<RtfRun> runs;
    if (!ParseRtfRuns(rtf, runs)) {
        return "";
    }
    std::string out;
    for (const RtfRun& run : runs) {
        out += run.text + " ";
    }
    return out;
}

std::string ConvertRtfForNetwork(int32_t network, std::string_view rtf) {
    switch (network) {
        case 1:
            return ConvertRtfForYahoo(rtf);
        case 2:
            return ConvertRtfForMsn(rtf);
        case 3:
            return ConvertRtfForGoogle(rtf);
        case 4:
            return ConvertRtfForAol(rtf);
        default:
            return std::string(rtf);
    }
}

void NormalizeMsnEmoticons(std::string& text) {
    // The array size must match the number of pairs: a surplus element would be a pair of empty
    // strings, and the loop would search for it as well.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kCodes = {{
        {":)", ":-)"},  {":o", ":-O"},  {";)", ";-)"},  {":s", ":-S"},  {"(h)", "(H)"},
        {"(a)", "(A)"}, {"(y)", "(Y)"}, {"(b)", "(B)"}, {"(x)", "(X)"}, {":[", ":-["},
        {"(l)", "(L)"}, {"(k)", "(K)"}, {"(f)", "(F)"}, {"(p)", "(P)"}, {"(t)", "(T)"},
        {"(o)", "(O)"}, {":d", ":-D"},  {":p", ":-P"},  {":(", ":-("},  {":|", ":-|"},
        {":$", ":-$"},  {":@", ":-@"},  {"(c)", "(C)"}, {"(n)", "(N)"}, {"(d)", "(D)"},
        {"(z)", "(Z)"}, {"(u)", "(U)"}, {"(g)", "(G)"}, {"(w)", "(W)"}, {"(i)", "(I)"},
        {"(e)", "(E)"}, {"(m)", "(M)"},
    }};
    // Each pass works on the result of the passes before it, so a new pair must not have a
    // right-hand code that contains some left-hand code.
    for (const auto& [code, table_code] : kCodes) {
        ReplaceAll(text, code, table_code);
    }
}

}  // namespace torvex
