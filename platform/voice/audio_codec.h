#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/voice_engine.h"

namespace torvex::platform {

// Turns 20 ms frames at the codec's rate into one packet's payload.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // Replaces out with the payload; false when the frame could not be encoded.
    virtual bool Encode(std::span<const int16_t> frame, std::vector<uint8_t>& out) = 0;
};

// Turns payloads back into samples at the codec's rate, and fills the gaps of lost packets.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // How many samples the payload holds; 0 when it is not a payload of this codec.
    virtual size_t Samples(std::span<const uint8_t> payload) = 0;
    // Replaces out with the samples; false when the payload is not one of this codec.
    virtual bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) = 0;
    // Replaces out with `samples` samples standing in for a lost packet.
    virtual void Conceal(size_t samples, std::vector<int16_t>& out) = 0;
};

// The codecs the engine offers, in the engine's index order. "iLBC" and "IPCMWB" are carried by
// Opus at 8 and 16 kHz: no library here speaks the codecs of those names.
const std::vector<CodecInst>& EngineCodecs();

// The offered codec of that payload name (exactly) or payload type; nothing when none.
const CodecInst* FindCodecByName(std::string_view name);
const CodecInst* FindCodecByPayloadType(int payload_type);

// Nothing when the codec is not one the engine offers.
std::unique_ptr<AudioEncoder> MakeEncoder(const CodecInst& codec);
std::unique_ptr<AudioDecoder> MakeDecoder(const CodecInst& codec);

}  // namespace torvex::platform
