#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// The texts of a chat transcript's lines and of what the chat window sends; display-free.

// The RTF heading "<name> said:" of a line: the user's own (dark red), a one-to-one peer's
// (blue), a group participant's (the colour of its palette row; 16 and later are black). The
// name is escaped for RTF.
std::string OwnHeading(std::string_view name);
std::string PeerHeading(std::string_view name);
std::string ParticipantHeading(std::string_view name, int32_t colour_index);

// The RGB colour of the participant palette's row, 0xRRGGBB; black past its 16 rows.
uint32_t ParticipantColour(int32_t colour_index);

// The message's RTF indented by 277 twips: "\li277" right after its first "\pard" (unchanged
// without one).
std::string IndentBody(std::string rtf);

// The RTF line of a sound emoticon: "dumdeedum", its marker ":::<id>::: (<name>) " and "sent."
// (the sender's own transcript) or "received." (the copy that travels).
std::string SoundEmoticonBody(int32_t sound_id, std::string_view name, bool sent);
// The marker that ReplaceSoundCodes turns into the sound's picture.
std::string SoundMarker(int32_t sound_id);

// "Last Message Received At: MM/DD/YYYY HH:MM:SS" for that local time.
std::string LastMessageLine(const std::tm& local);

// The transcript's plain text as the text of a mail: its lines kept, each line break as CR LF,
// the line breaks at its end left out, and the n-th picture written as the n-th code (a picture
// beyond the codes left out). Empty for a transcript of nothing else.
std::string TranscriptMailText(std::string_view plain, const std::vector<std::string>& codes);

// A message text holds something to send when anything but line breaks is left in it.
bool HasTextToSend(std::string_view plain);

// The RTF of a message that goes as an offline message, with the characters the service's
// page must not see escaped: '"', '\'', '<', '>' and '/' (the ampersand stays).
std::string EscapeOfflineMessage(std::string rtf);

// The line "Conference has been terminated", centred, bold and navy, after an empty paragraph.
std::string ConferenceEndedLine();

// The maximum characters of the input box: 512 while messages go offline, 1536 otherwise.
int32_t InputLimit(bool offline);

}  // namespace torvex
