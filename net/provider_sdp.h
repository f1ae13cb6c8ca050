#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// The audio the provider agent offers and answers with, whatever the far end offered: G.729,
// PCMU, PCMA, GSM and telephone events 0-15.
inline constexpr std::string_view kProviderPayloads = "18 0 8 3 101";
inline constexpr std::string_view kProviderSdpAttributes =
    "a=rtpmap:18 G729/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:3 GSM/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=sendrecv\r\n";

// The session description of a provider call's offer or answer: media at the address and port.
std::string MakeProviderSdp(const std::string& address, int32_t media_port,
                            std::string_view attributes = kProviderSdpAttributes);

}  // namespace torvex
