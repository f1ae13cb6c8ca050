#include "calls/call_documents.h"

#include <arpa/inet.h>

#include <charconv>
#include <ctime>

#include "foundation/text_helpers.h"
#include "presence/peer_document.h"

namespace torvex {
namespace {

// Names the media of one end in a document that is being written.
void WriteMedia(PeerDocumentWriter& writer, const MediaEndpoint& local) {
    writer.Text("SDP_IP", local.public_address)
        .Number("SDP_PORT", local.public_port)
        .Text("CODEC", local.codec);
}

constexpr size_t kDottedAddressLimit = 15;

template <typename Number>
bool ReadDecimal(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

std::string WriteInviteCall(const CallRecord& call, const std::string& own_login,
                            std::string_view payload) {
    PeerDocumentWriter writer("INVITE_CALL");
    writer.Text("Key", call.key);
    WriteMedia(writer, call.media.local);
    writer.Text("WHO", own_login);
    if (!payload.empty()) {
        writer.Text("PAYLOAD", Base64Encode(payload.data(), payload.size()));
    }
    return writer.Finish();
}

std::string WriteAnswerCall(const CallRecord& call) {
    PeerDocumentWriter writer("ANSWER_CALL");
    writer.Text("Key", call.key);
    WriteMedia(writer, call.media.local);
    return writer.Finish();
}

std::string WriteRejectCall(const std::string& key) {
    return PeerDocumentWriter("REJECT_CALL").Text("Key", key).Finish();
}

std::string WriteEndCall(const std::string& key) {
    return PeerDocumentWriter("END_CALL").Text("Key", key).Finish();
}

std::string WriteConferenceCall(const std::string& audio_key, const std::string& conference_id,
                                const std::string& host_name,
                                const std::vector<std::string>& other_names) {
    PeerDocumentWriter writer("ConferenceCall");
    writer.Text("AudioKey", audio_key).Text("ConfID", conference_id).Text("Participant", host_name);
    for (const std::string& name : other_names) {
        writer.Text("Participant", name);
    }
    return writer.Finish();
}

bool ParseConferenceCall(std::string_view text, std::string& audio_key,
                         std::vector<std::string>& participants) {
    std::vector<PeerElement> families;
    if (!ReadPeerDocument(text, families)) {
        return false;
    }
    bool refused = false;
    for (const PeerElement& family : families) {
        refused = refused || family.name == "err";
        if (family.name != "ConferenceCall") {
            continue;
        }
        for (const PeerElement& child : family.children) {
            if (child.name == "AudioKey") {
                audio_key = child.text;
            } else if (child.name == "Participant" && participants.size() < kMaxConferenceNames) {
                participants.push_back(child.text);
            }
        }
    }
    // The key becomes the SRTP key text of the call.
    const bool key_ok = audio_key.size() == 16 &&
                        audio_key.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
    return !refused && key_ok;
}

std::optional<PeerMedia> ReadPeerMedia(std::string_view text) {
    const size_t second = text.rfind(':');
    if (second == std::string_view::npos || second == 0) {
        return std::nullopt;
    }
    const size_t first = text.rfind(':', second - 1);
    if (first == std::string_view::npos || first == 0) {
        return std::nullopt;
    }
    PeerMedia media;
    media.address = std::string(text.substr(0, first));
    // Only a dotted IPv4 address: no host name to resolve, no bytes beside the address.
    in_addr parsed{};
    if (media.address.size() > kDottedAddressLimit ||
        inet_pton(AF_INET, media.address.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    int32_t flag = 0;
    if (!ReadDecimal(text.substr(first + 1, second - first - 1), media.port) || media.port == 0 ||
        !ReadDecimal(text.substr(second + 1), flag)) {
        return std::nullopt;
    }
    if (flag == 0) {
        media.codec = "iLBC";
    } else if (flag == 1) {
        media.codec = "IPCMWB";
    }
    return media;
}

std::string AccountKeyText(std::string_view aid) {
    const std::string_view head = aid.substr(0, 8);
    const std::string_view tail = aid.size() > 8 ? aid.substr(aid.size() - 8) : std::string_view();
    return ToUpper(std::string(head) + std::string(tail));
}

std::string FormatCallTime(const DateTime& time, const char* format) {
    std::tm fields{};
    time.GetFields(&fields);
    fields.tm_hour = time.time() / 1000000;
    fields.tm_min = time.time() % 1000000 / 10000;
    fields.tm_sec = time.time() % 10000 / 100;
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &fields);
    return std::string(text, length);
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string CodecForSpeed(std::string_view speed) {
    return speed == "0" ? "iLBC" : "IPCMWB";
}

}  // namespace torvex
