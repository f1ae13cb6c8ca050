/*
 * Builds the strings that a chat transcript, an outgoing message and a mail of the transcript are
 * made of, as RTF or plain text, without touching a control. The three public headings share one
 * RTF template and differ in the colour they pass to it; a participant's heading and
 * ParticipantColour take theirs from the same palette lookup, so both agree for the same index.
 * Names and message strings go through RtfEscape before they are joined to RTF. Nothing is kept
 * between calls.
 */
#include "im/ui/chat_lines.h"

#include <array>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "platform/rich_text.h"

namespace torvex {
namespace {

// Each channel runs from 0 to 255; int32_t lets them go to Format's %d and be shifted without
// casts.
struct Rgb {
    int32_t red;
    int32_t green;
    int32_t blue;
};

// A participant's colour index is a row number here, so reordering the rows recolours the
// participants. The last row is black like the fallback: 15 and 16 look alike.
constexpr std::array<Rgb, 16> kParticipantPalette{{{255, 153, 0},
                                                   {0, 51, 102},
                                                   {0, 128, 0},
                                                   {102, 0, 102},
                                                   {0, 153, 153},
                                                   {0, 204, 255},
                                                   {255, 102, 0},
                                                   {51, 51, 51},
                                                   {128, 0, 0},
                                                   {255, 0, 255},
                                                   {204, 153, 255},
                                                   {102, 102, 153},
                                                   {255, 124, 128},
                                                   {153, 204, 0},
                                                   {255, 84, 31},
                                                   {0, 0, 0}}};

constexpr int32_t kSaid = 10157;
constexpr int32_t kLastMessage = 10155;
constexpr int32_t kDumdeedum = 10158;
constexpr int32_t kSoundReceived = 10159;
constexpr int32_t kSoundSent = 10162;
constexpr int32_t kConferenceTerminated = 10156;

// The colour table opens with an empty entry, the automatic colour 0, so \cf1 is the colour passed
// in and \cf0 ends it. \fs counts half points: \fs20 is 10 pt. The name is appended after Format
// has run, so a percent sign in it is not taken for a conversion.
std::string Heading(std::string_view name, const Rgb& colour) {
    return Format(
               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 "
               "Verdana;}{\\f1\\fswiss"
               "\\fprq2\\fcharset0 MS Sans Serif;}}{\\colortbl ;\\red%d\\green%d\\blue%d;}"
               "\\viewkind4\\uc1\\pard\\cf1\\lang1033\\b\\f0\\fs20 ",
               colour.red, colour.green, colour.blue) +
           RtfEscape(name) + " " + RtfEscape(GetString(kSaid)) + "\\cf0\\b0\\f1\\fs17\\par}";
}

Rgb PaletteRow(int32_t colour_index) {
    // The sign has to be tested before the cast below, which would turn -1 into a huge index.
    if (colour_index < 0 || colour_index >= static_cast<int32_t>(kParticipantPalette.size())) {
        return {0, 0, 0};
    }
    return kParticipantPalette[static_cast<size_t>(colour_index)];
}

}  // namespace

std::string OwnHeading(std::string_view name) {
    return Heading(name, {128, 0, 0});
}

std::string PeerHeading(std::string_view name) {
    return Heading(name, {0, 0, 255});
}

std::string ParticipantHeading(std::string_view name, int32_t colour_index) {
    return Heading(name, PaletteRow(colour_index));
}

uint32_t ParticipantColour(int32_t colour_index) {
    const Rgb row = PaletteRow(colour_index);
    // Red lands in the top byte: row 0 (255, 153, 0) gives 0xFF9900. A Windows COLORREF has the
    // bytes the other way round.
    return static_cast<uint32_t>((row.red << 16) | (row.green << 8) | row.blue);
}

std::string IndentBody(std::string rtf) {
    constexpr std::string_view kPard = "\\pard";
    const size_t at = rtf.find(kPard);
    if (at != std::string::npos) {
        // \pard resets the paragraph's format, so an indent placed before it would be lost. "\pard
        // Hi" becomes "\pard\li277 Hi", where the space still ends the control word.
        rtf.insert(at + kPard.size(), "\\li277");
    }
    return rtf;
}

std::string SoundMarker(int32_t sound_id) {
    return ":::" + std::to_string(sound_id) + ":::";
}

// The marker goes in unescaped because colons and digits mean nothing to RTF; sound 7 gives
// ":::7:::".
std::string SoundEmoticonBody(int32_t sound_id, std::string_view name, bool sent) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fprq2"
           "\\fcharset0 Verdana;}{\\f1\\fswiss\\fcharset0 Arial;}}\\viewkind4\\uc1\\pard\\b\\f0"
           "\\fs20 " +
           RtfEscape(GetString(kDumdeedum)) + "   " + SoundMarker(sound_id) + " (" +
           RtfEscape(name) + ")    " + RtfEscape(GetString(sent ? kSoundSent : kSoundReceived)) +
           "\\b0\\f1\\par}";
}

std::string LastMessageLine(const std::tm& local) {
    // std::tm counts months from 0 and years from 1900, so 0 and 99 are written as 01 and 1999.
    return GetString(kLastMessage,
                     Format("%02d/%02d/%4d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                            local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec));
}

std::string TranscriptMailText(std::string_view plain, const std::vector<std::string>& codes) {
    std::string text;
    text.reserve(plain.size());
    std::size_t pictures = 0;
    for (std::size_t at = 0; at < plain.size();) {
        if (plain.substr(at).starts_with(platform::RichText::kPictureText)) {
            at += platform::RichText::kPictureText.size();
            if (pictures < codes.size()) {
                text += codes[pictures];
            }
            ++pictures;
        } else if (plain[at] == '\r' || plain[at] == '\n') {
            // CR LF counts as one break, a lone CR or LF as one too: "a\r\n\nb" keeps its empty
            // line and comes out with two CR LF.
            at += plain.substr(at).starts_with("\r\n") ? 2 : 1;
            text += "\r\n";
        } else {
            text += plain[at++];
        }
    }
    // Breaks are uniformly CR LF by now, so this one test trims whatever kind they were; text of
    // breaks alone ends up empty.
    while (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    }
    return text;
}

bool HasTextToSend(std::string_view plain) {
    // Spaces count as text: " " can be sent, "\r\n" and "" cannot.
    return plain.find_first_not_of("\r\n") != std::string_view::npos;
}

// No replacement contains a character that a later step replaces, so nothing is escaped twice:
// "</" becomes "&lt;&#47;".
std::string EscapeOfflineMessage(std::string rtf) {
    ReplaceAll(rtf, "\"", "&quot;");
    ReplaceAll(rtf, "'", "&#39;");
    ReplaceAll(rtf, "<", "&lt;");
    ReplaceAll(rtf, ">", "&gt;");
    ReplaceAll(rtf, "/", "&#47;");
    return rtf;
}

std::string ConferenceEndedLine() {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
           "Arial;}}{\\colortbl ;\\red0\\green0\\blue128;}\\viewkind4\\uc1\\pard\\qc\\cf1\\b\\f0"
           "\\fs20\\par " +
           RtfEscape(GetString(kConferenceTerminated)) + " \\cf0\\b0\\par}";
}

int32_t InputLimit(bool offline) {
    return offline ? 512 : 1536;
}

}  // namespace torvex
