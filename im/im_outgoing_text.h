#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text each other IM network's plug-in receives for a message typed in its chat window,
// made from the input box's RTF, and the rewriting of MSN's emoticon codes in what arrives.
// Pure text transformations.
namespace torvex {

// One uniformly formatted piece of the input's text.
struct RtfRun {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::string font;
    std::string size;  // points, in decimal
    std::string text;
    std::string colour;  // six upper-case hexadecimal digits, red first

    bool operator==(const RtfRun&) const = default;
};

// Reads the RTF line by line, as the input box writes it: the font table on the first line, the
// colour table (when the document has one) on the second, then text lines whose control words
// set the formatting of the text that follows them. False when the tables are not where they
// belong.
bool ParseRtfRuns(std::string_view rtf, std::vector<RtfRun>& runs);

// A MIME header with an "X-MMS-IM-Format" line of the first font, the effects used anywhere and
// the first colour, then the first paragraph's text. Never fails.
std::string ConvertRtfForMsn(std::string_view rtf);
// Per run: ESC "[1m", "[2m", "[4m" for bold, italic, underline, ESC "[#RRGGBBm" and a font tag;
// nothing is switched off again. Empty when the runs cannot be read.
std::string ConvertRtfForYahoo(std::string_view rtf);
// An HTML document with one FONT element per run, its text escaped. Empty when the runs cannot
// be read.
std::string ConvertRtfForAol(std::string_view rtf);
// Every run's text followed by one blank. Empty when the runs cannot be read.
std::string ConvertRtfForGoogle(std::string_view rtf);
// The text for the network type (1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL); another type gets the
// RTF itself.
std::string ConvertRtfForNetwork(int32_t network, std::string_view rtf);

// MSN's own emoticon codes (":)", "(g)" ...) rewritten, everywhere in the text, as the codes of
// the program's MSN emoticon table (":-)", "(G)" ...).
void NormalizeMsnEmoticons(std::string& text);

}  // namespace torvex
