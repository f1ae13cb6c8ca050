#include "calls/sdp_media.h"

#include <arpa/inet.h>

#include <string_view>

namespace torvex {

namespace {

constexpr size_t kPayloadLimit = 8;

// The text after the first occurrence of the marker up to the first of the stop characters.
std::string_view FieldAfter(std::string_view sdp, std::string_view marker, std::string_view stops) {
    const size_t at = sdp.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = sdp.substr(at + marker.size());
    return rest.substr(0, rest.find_first_of(stops));
}

bool IsDecimal(std::string_view text, size_t max_digits) {
    return !text.empty() && text.size() <= max_digits &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

SdpMedia ParseSdpMedia(const std::string& sdp) {
    SdpMedia media;
    std::string_view address = FieldAfter(sdp, "c=IN IP4 ", "\r\n");
    in_addr parsed{};
    if (address.size() <= 15 && inet_pton(AF_INET, std::string(address).c_str(), &parsed) == 1) {
        media.address = address;
    }
    std::string_view port = FieldAfter(sdp, "m=audio ", " \r\n");
    if (IsDecimal(port, 5)) {
        const int value = std::stoi(std::string(port));
        media.port = value >= 1 && value <= 65535 ? value : 0;
    }
    // Kept as written (bounded), so that an unreadable one names no codec.
    media.payload = FieldAfter(sdp, "a=rtpmap:", " \r\n").substr(0, kPayloadLimit);
    return media;
}

std::string ProviderCodecName(const std::string& payload) {
    if (payload.empty() || payload == "0") {
        return "PCMU";
    }
    if (payload == "3") {
        return "GSM";
    }
    if (payload == "8") {
        return "PCMA";
    }
    if (payload == "18") {
        return "G729";
    }
    return {};
}

}  // namespace torvex
