// Datagrams from the peer's media port: the RTP header, telephone events, and each codec's
// decoder on the payload.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/voice/audio_codec.h"
#include "platform/voice/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace torvex::platform;
    const std::optional<RtpView> rtp = ParseRtp(std::span<const uint8_t>(data, size));
    if (!rtp) {
        return 0;
    }
    ParseTelephoneEvent(rtp->payload);
    std::vector<int16_t> samples;
    for (const CodecInst& codec : EngineCodecs()) {
        std::unique_ptr<AudioDecoder> decoder = MakeDecoder(codec);
        if (decoder->Samples(rtp->payload) > 0) {
            decoder->Decode(rtp->payload, samples);
        }
        decoder->Conceal(static_cast<size_t>(codec.plfreq / 50), samples);
    }
    return 0;
}
