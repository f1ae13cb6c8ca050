#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// Where a provider's SDP (an answer, an early-media description or an offer) wants our media:
// the address of its "c=IN IP4" line, the port of its "m=audio" line and the first payload
// number an "a=rtpmap:" line names (its first eight characters). An address that is no dotted
// IPv4 address stays empty, and a port outside 1-65535 stays 0.
struct SdpMedia {
    std::string address;
    int32_t port = 0;
    std::string payload;
};

SdpMedia ParseSdpMedia(const std::string& sdp);

// The codec of a payload number as the provider's calls name it: "PCMU" (0, and an empty
// payload), "GSM" (3), "PCMA" (8), "G729" (18); empty for any other number.
std::string ProviderCodecName(const std::string& payload);

}  // namespace torvex
