// Sending and receiving in a chat window: the input box's text goes out as RTF and into the
// transcript under the user's heading; what arrives goes in under the peer's.

#include <ctime>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/emoticon_tables.h"
#include "im/rtf_to_html.h"
#include "im/rtf_writer.h"
#include "im/ui/chat_input_tools.h"
#include "im/ui/chat_lines.h"
#include "im/ui/chat_window.h"

namespace torvex {
namespace {

constexpr int32_t kNotDelivered = 10340;

// The code of the emoticon with that id; "" for an unknown id.
std::string EmoticonCodeForId(uint32_t id) {
    // The map is keyed by code, so finding a code by its id means walking the entries; the first
    // match in map order wins.
    for (const auto& [code, info] : GetEmoticonMap()) {
        if (static_cast<uint32_t>(info.id) == id) {
            return code;
        }
    }
    return "";
}

}  // namespace

// Turns the pictures in the input box back into codes with the ids in input_emoticons_, then
// writes the result as RTF. It has to run while the box and that list still belong together.
std::string ChatWindow::ComposedMessage() const {
    return WriteRtf(PicturesAsCodes(parts_.input->Control().Content(), input_emoticons_,
                                    &EmoticonCodeForId, ""));
}

void ChatWindow::OnSend() {
    std::string plain;
    parts_.input->StreamOut(plain, false);
    if (!HasTextToSend(plain)) {
        return;
    }
    // Composed before the box is emptied and the emoticon ids are cleared below, since it reads
    // both. The indented copy is only for the own transcript; the partner gets the message without
    // the added indent.
    const std::string message = ComposedMessage();
    AppendLine(OwnHeading(own_name_), IndentBody(message), false);
    parts_.input->SetContent("");
    // Emptied, the box forgets its typing format: the partner's font comes back.
    LoadFontPreference();
    parts_.input->Control().Focus();
    // The list describes pictures that are no longer in the box; left in place, its ids would be
    // counted against the pictures of the next message.
    input_emoticons_.clear();
    SendMessage(message, -1, false);
}

// Picks the route: a host sends to each accepted member, a guest to the host, and a single chat to
// the service or the contact. The counter is -1 for text and the sound's id for a sound;
// as_im_always skips the offline route.
void ChatWindow::SendMessage(const std::string& rtf, int32_t counter, bool as_im_always) {
    if (group_ && host_) {
        const ContactBook::Reader contacts = core_.ReadContacts();
        for (const auto& [aid, participant] : participants_) {
            if (participant.status != 1) {
                continue;
            }
            if (const ContactRecord* contact = contacts.FindContactByAid(aid)) {
                core_.SendMultiIMData(key_, contact->cid, rtf, counter);
            }
        }
    } else if (group_) {
        // A guest sends to the host alone, who relays the line, and only between joining and the
        // end of the conference.
        if (joined_ && !ended_) {
            core_.SendMultiIMData(key_, peer_id_, rtf, counter);
        }
    } else if (offline_ && !as_im_always) {
        // False covers both a contact that takes no kept message and a failed queueing, so
        // reachability is checked next. Only the service gets the escaped text; a direct message
        // carries the RTF as it is.
        if (core_.PostOfflineMessage(peer_id_, EscapeOfflineMessage(rtf))) {
            return;
        }
        // A Hidden user's line to a contact who is online goes to the contact at once; a line
        // that can go nowhere says so instead of passing for sent.
        if (IsPeerReachable()) {
            core_.SendIM(peer_id_, rtf, counter);
        } else {
            ShowStatus(GetString(kNotDelivered));
        }
    } else {
        core_.SendIM(peer_id_, rtf, counter);
    }
}

// The body must be in the transcript before its codes can be swapped for pictures. The flag
// selects one kind of code: sound markers for a sound line, emoticon codes for text.
void ChatWindow::AppendLine(const std::string& heading, const std::string& body, bool sound) {
    parts_.transcript->AppendText(heading);
    parts_.transcript->AppendText(body);
    if (sound) {
        ReplaceSoundCodes(*parts_.transcript);
    } else {
        ReplaceEmoticonCodes(*parts_.transcript);
    }
    parts_.transcript->AppendText("\r\n");
    parts_.transcript->ScrollToEnd();
    TraceTranscript();
}

// A kind of -1 marks ordinary text and any other value a sound, which decides both the speaking
// and the kind of codes replaced.
void ChatWindow::OnIncomingText(const std::string& text, int32_t kind) {
    SpeakOrChime(peer_name_, text, kind);
    AppendLine(PeerHeading(peer_name_), text, kind != -1);
    ShowReceivedTime();
}

// Sounds get neither speech nor chime. Text gets one of the two: read aloud when speak_ is on, for
// example "Ann said hello", otherwise the chime.
void ChatWindow::SpeakOrChime(const std::string& name, const std::string& text, int32_t kind) {
    if (kind != -1) {
        return;
    }
    if (!speak_) {
        core_.PlayImSound();
        return;
    }
    // The message is RTF; going through HTML and stripping the tags leaves words for the voice
    // instead of formatting codes.
    std::string plain;
    RtfToHtmlString(text, plain);
    StripHtml(plain, true);
    core_.PostSpeak(name + " said " + plain);
}

void ChatWindow::ShowStatus(const std::string& text) {
    status_line_ = text;
    parts_.stack->SetLabel(kStatusLine, status_line_);
}

// The time shown is this computer's local time at the moment of the call, not a time carried by
// the message.
void ChatWindow::ShowReceivedTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ShowStatus(LastMessageLine(local));
}

// Tries every emoticon code on the control. Each replacement is recorded with its position and
// code in transcript_codes_. The callbacks hold references to the loop's variables, so they may
// not be kept beyond the call.
void ChatWindow::ReplaceEmoticonCodes(ChatRichEdit& control) {
    for (const auto& entry : GetEmoticonMap()) {
        const std::string& code = entry.first;
        const uint32_t id = static_cast<uint32_t>(entry.second.id);
        ReplaceCodeWithPicture(
            control, code,
            [&](uint32_t background) { return emoticon_popup_.GetButtonBitmap(id, background); },
            [&](int32_t first, int32_t length) {
                transcript_codes_.Replaced(first, length, code);
            });
    }
}

void ChatWindow::ReplaceSoundCodes(ChatRichEdit& control) {
    for (const auto& entry : GetSoundMap()) {
        const auto id = entry.first;
        const std::string marker = SoundMarker(id);
        ReplaceCodeWithPicture(
            control, marker,
            [&](uint32_t background) {
                return sound_popup_.GetButtonBitmap(static_cast<uint32_t>(id), background);
            },
            [&](int32_t first, int32_t length) {
                transcript_codes_.Replaced(first, length, marker);
            });
    }
}

// The id is recorded only when a picture really went into the box, which keeps input_emoticons_ in
// step for ComposedMessage.
void ChatWindow::OnEmoticon(uint32_t id) {
    if (ToolsOff()) {
        return;
    }
    if (std::optional<platform::Bitmap> bitmap =
            emoticon_popup_.GetButtonBitmap(id, parts_.input->Control().Background())) {
        parts_.input->InsertBitmap(*bitmap);
        input_emoticons_.push_back(id);
    }
    parts_.input->Control().Focus();
}

// A sound goes out at once, leaving the text in the input box alone. The last argument of
// SoundEmoticonBody separates the shown form from the sent one, and an id missing from the map is
// sent with an empty name.
void ChatWindow::OnSoundEmoticon(uint32_t id) {
    if (ToolsOff()) {
        return;
    }
    parts_.input->Control().Focus();
    const auto& sounds = GetSoundMap();
    const auto found = sounds.find(static_cast<int32_t>(id));
    const std::string name = found != sounds.end() ? found->second.label : "";
    AppendLine(OwnHeading(own_name_),
               IndentBody(SoundEmoticonBody(static_cast<int32_t>(id), name, true)), true);
    SendMessage(SoundEmoticonBody(static_cast<int32_t>(id), name, false), static_cast<int32_t>(id),
                true);
}

}  // namespace torvex
