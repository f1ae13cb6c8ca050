#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// One end of a call's audio.
struct MediaEndpoint {
    std::string address;  // the address the audio is sent to or received on
    uint16_t rtp_port = 0;
    std::string public_address;
    uint16_t public_port = 0;
    std::string key_text;  // SRTP key material; empty when this end has none
    std::string codec;     // the codec name this end names
};

// The media part of a call: both ends and the voice engine's channel (-1 while none exists).
struct CallMedia {
    MediaEndpoint local;
    MediaEndpoint remote;
    int channel = -1;
};

}  // namespace torvex
