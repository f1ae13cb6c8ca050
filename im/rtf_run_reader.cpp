// Reading the input box's RTF into runs of uniform formatting, for the texts the other networks
// receive.

#include <algorithm>
#include <cstdio>
#include <map>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "im/im_outgoing_text.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

// Escaped characters stand in for themselves while the line is cut at blanks and backslashes.
constexpr char kBackslash = '\x04';
constexpr char kOpenBrace = '\x05';
constexpr char kCloseBrace = '\x06';

// The formatting in force before any control word is read. Size is in whole points, half the
// number in "\fs", and colour is six hex digits, red first.
struct Formatting {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::string font = "Arial";
    std::string size = "10";
    std::string colour = "000000";
};

// Clamping keeps every component at two digits, so the result always has six: 300, -5, 16 gives
// "FF0010".
std::string HexColour(int red, int green, int blue) {
    const auto component = [](int value) { return std::clamp(value, 0, 255); };
    return Format("%02X%02X%02X", component(red), component(green), component(blue));
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    // SplitString takes a terminated string, which a view need not be, hence the copy.
    SplitString(pieces, std::string(text).c_str(), separator);
    return pieces;
}

// "{\f0\fnil\fcharset0 Arial;" and the pieces after it, up to the first empty one.
void ReadFontTable(std::string_view line, std::map<std::string, std::string>& fonts) {
    const size_t table = line.find("{\\fonttbl");
    for (const std::string& piece : SplitAt(line.substr(table + 9), '}')) {
        if (piece.empty()) {
            return;
        }
        // For "{\f0\fnil\fcharset0 Arial;" first is 1 and next is 4, so the key is "f0", the form
        // in which ApplyWord looks it up. The blank is at 19 of 26 characters, and the 5 after it
        // are the face without its closing ";". An entry with fewer than two control words is
        // passed over.
        const size_t first = piece.find('\\');
        const size_t next = first == std::string::npos ? first : piece.find('\\', first + 2);
        if (first == std::string::npos || next == std::string::npos) {
            continue;
        }
        const size_t blank = piece.find(' ');
        const std::string face = blank == std::string::npos
                                     ? "Arial"
                                     : piece.substr(blank + 1, piece.size() - blank - 2);
        fonts.emplace(piece.substr(first + 1, next - first - 1), face);
    }
}

// "{\colortbl ;\red255\green0\blue0;...}": entries "cf1", "cf2" ...; a piece that does not read
// keeps the colour before it (black for the first).
void ReadColourTable(std::string_view line, std::map<std::string, std::string>& colours) {
    // The 12 characters of "{\colortbl ;" are cut off together with the line's last one, so the
    // first piece is the colour numbered 1. The length check keeps the subtraction from wrapping
    // on a short line.
    std::string_view entries = line.size() > 13 ? line.substr(12, line.size() - 13) : "";
    int red = 0;
    int green = 0;
    int blue = 0;
    int number = 1;
    for (const std::string& piece : SplitAt(entries, ';')) {
        int r = 0;
        int g = 0;
        int b = 0;
        // The scan fills r, g and b one by one and may stop halfway, so they are taken over only
        // when all three were read.
        if (std::sscanf(piece.c_str(), "\\red%d\\green%d\\blue%d", &r, &g, &b) == 3) {
            red = r;
            green = g;
            blue = b;
        }
        // The number advances for unreadable pieces too, which keeps the later entries in step
        // with the "\cf" numbers in the text.
        colours.emplace("cf" + std::to_string(number++), HexColour(red, green, blue));
    }
}

// "\uN?" (N negative above 32767, pairs for characters beyond the first plane) as UTF-8, so
// that text in other scripts is kept; control characters are dropped.
std::string DecodeUnicodeEscapes(std::string_view line) {
    std::string out;
    char16_t high = 0;
    for (size_t pos = 0; pos < line.size();) {
        int value = 0;
        int length = 0;
        if (line.compare(pos, 2, "\\u") == 0 &&
            std::sscanf(std::string(line.substr(pos, 16)).c_str(), "\\u%d%n", &value, &length) ==
                1 &&
            pos + static_cast<size_t>(length) < line.size()) {
            pos += static_cast<size_t>(length) + 1;  // the "?" a reader without Unicode shows
            const auto unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
            if (unit >= 0xD800 && unit < 0xDC00) {
                high = unit;
            } else if (unit >= 0xDC00 && unit < 0xE000 && high != 0) {
                platform::AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                high = 0;
            } else if (unit >= 0x20) {
                platform::AppendUtf8(out, unit);
            }
            continue;
        }
        out += line[pos++];
    }
    return out;
}

// A control word ends at the first character that is neither a letter nor part of its number;
// one that text follows directly gets the blank that the reading cuts at.
std::string SeparateControlWords(std::string_view line) {
    std::string out;
    for (size_t pos = 0; pos < line.size();) {
        const size_t end = line[pos] == '\\' ? RtfControlWordEnd(line, pos) : pos + 1;
        out += line.substr(pos, end - pos);
        // Only a control word is longer than one character here. A blank, backslash or brace
        // already ends it, so "\b0Hi" becomes "\b0 Hi" while "\b0\i0" stays as it is.
        if (end > pos + 1 && end < line.size() &&
            std::string_view(" \\{}").find(line[end]) == std::string_view::npos) {
            out += ' ';
        }
        pos = end;
    }
    return out;
}

// Turns text lines into runs, each carrying the formatting in force where its text stands. That
// formatting lasts from one line to the next, so a document's lines must go through one reader, in
// order.
class RunReader {
public:
    RunReader(const std::map<std::string, std::string>& fonts,
              const std::map<std::string, std::string>& colours, std::vector<RtfRun>& runs)
        : fonts_(fonts), colours_(colours), runs_(runs) {}

    void ReadTextLine(std::string line) {
        // Escaped backslashes are replaced first: in "\\{" the second backslash would otherwise be
        // taken with the brace as an escaped brace.
        ReplaceAll(line, "\\\\", std::string(1, kBackslash));
        ReplaceAll(line, "\\{", std::string(1, kOpenBrace));
        ReplaceAll(line, "\\}", std::string(1, kCloseBrace));
        line = SeparateControlWords(DecodeUnicodeEscapes(line));
        // A line that goes on with text after a line break starts without control words.
        if (!line.empty() && line[0] != '\\' && line[0] != '{' && line[0] != '}') {
            line.insert(0, 1, ' ');
        }
        // Each pass takes the control words before a blank and the text after it, up to the next
        // backslash or, when none is left, a closing brace. In "\b\fs24 Hi\b0" the words "\b\fs24"
        // apply to "Hi", and "\b0" stays for later. The search for the end starts at the blank, so
        // every pass removes at least that blank and the loop ends.
        for (size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ')) {
            size_t end = line.find('\\', blank);
            if (end == std::string::npos) {
                end = line.find('}', blank);
            }
            if (end == std::string::npos) {
                end = line.size();
            }
            std::string words;
            std::string text;
            SplitAtSpace(std::string_view(line).substr(0, end), words, text);
            ApplyWords(words);
            AddRun(text);
            line.erase(0, end);
        }
        // What is left has no blank and so no text, but its control words still count for the
        // following lines.
        ApplyWords(line);
    }

private:
    void ApplyWords(std::string_view words) {
        for (const std::string& word : SplitAt(words, '\\')) {
            if (!word.empty()) {
                ApplyWord(word);
            }
        }
    }

    // The order of the tests matters: "cf" and "fs" words are handled before the bare "f" of a
    // font number. A font or colour missing from its table leaves the current one in force, and
    // words not listed here change nothing. Odd sizes round down, so "fs21" gives "10".
    void ApplyWord(const std::string& word) {
        if (word == "b" || word == "b0") {
            now_.bold = word == "b";
        } else if (word == "i" || word == "i0") {
            now_.italic = word == "i";
        } else if (word == "ul" || word == "ulnone") {
            now_.underline = word == "ul";
        } else if (word == "strike" || word == "strike0") {
            now_.strike = word == "strike";
        } else if (StartsWith(word, "cf")) {
            if (const auto found = colours_.find(word); found != colours_.end()) {
                now_.colour = found->second;
            }
        } else if (StartsWith(word, "fs")) {
            int half_points = 0;
            now_.size = std::sscanf(word.c_str(), "fs%d", &half_points) == 1
                            ? std::to_string(half_points / 2)
                            : "10";
        } else if (StartsWith(word, "f")) {
            if (const auto found = fonts_.find(word); found != fonts_.end()) {
                now_.font = found->second;
            }
        }
    }

    void AddRun(std::string text) {
        // The real characters return only now, when all cutting is done; any earlier, a typed
        // backslash or brace would be read as markup.
        std::replace(text.begin(), text.end(), kBackslash, '\\');
        std::replace(text.begin(), text.end(), kOpenBrace, '{');
        std::replace(text.begin(), text.end(), kCloseBrace, '}');
        // The values are matched by position, so this order has to follow the members of RtfRun;
        // swapped flags would still compile.
        runs_.push_back({now_.bold, now_.italic, now_.underline, now_.strike, now_.font, now_.size,
                         std::move(text), now_.colour});
    }

    // The tables and the run list are borrowed and must outlive the reader.
    const std::map<std::string, std::string>& fonts_;
    const std::map<std::string, std::string>& colours_;
    std::vector<RtfRun>& runs_;
    Formatting now_;
};

}  // namespace

// Works line by line: the font table must be on the first line and a colour table, if there is
// one, must open the second; the rest is text. Runs are appended to what the caller already holds,
// and both failures return before the first is added.
bool ParseRtfRuns(std::string_view rtf, std::vector<RtfRun>& runs) {
    std::vector<std::string> lines;
    // A missing line end counts as the end of the text. Since start may equal the size, empty
    // input still gives one empty line, which then fails the font table check.
    for (size_t start = 0; start <= rtf.size();) {
        const size_t end = std::min(rtf.find('\n', start), rtf.size());
        lines.emplace_back(rtf.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0].find("{\\fonttbl") == std::string::npos) {
        return false;
    }
    std::map<std::string, std::string> fonts;
    std::map<std::string, std::string> colours;
    ReadFontTable(lines[0], fonts);
    size_t next = 1;
    if (rtf.find("{\\colortbl") != std::string_view::npos) {
        if (lines.size() < 2 || !StartsWith(lines[1], "{\\colortbl")) {
            return false;
        }
        ReadColourTable(lines[1], colours);
        next = 2;
    }
    RunReader reader(fonts, colours, runs);
    for (; next < lines.size(); ++next) {
        std::string line = lines[next];
        // The carriage return has to go before the comparison below, or a closing "}" ended by
        // "\r\n" would not match.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A brace alone on its line closes the document, and whatever follows is ignored. One
        // typed by the user arrives as "\}" and does not match.
        if (line == "}") {
            break;
        }
        reader.ReadTextLine(std::move(line));
    }
    return true;
}

}  // namespace torvex
