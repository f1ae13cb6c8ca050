#include "platform/voice/audio_codec.h"

// The G.729 library's headers declare C functions without saying so to C++.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <gsm/gsm.h>
#include <opus/opus.h>

#include <algorithm>

#include "platform/voice/g711.h"

namespace torvex::platform {
namespace {

constexpr size_t kG729FrameSamples = 80;
constexpr size_t kG729FrameBytes = 10;
constexpr size_t kG729SidBytes = 2;
// GSM 06.10: 20 ms of 8 kHz speech in 33 bytes.
constexpr size_t kGsmFrameSamples = 160;
constexpr size_t kGsmFrameBytes = sizeof(gsm_frame);
// The longest Opus packet is 120 ms.
constexpr int kMaxOpusMs = 120;
constexpr size_t kMaxOpusPayload = 1275;
// After this many concealed packets in a row the decoders fall silent.
constexpr int kMaxConcealed = 5;

enum class Kind { kUlaw, kAlaw, kG729, kGsm, kOpus };

Kind KindOf(const CodecInst& codec) {
    if (codec.plname == "PCMU") {
        return Kind::kUlaw;
    }
    if (codec.plname == "PCMA") {
        return Kind::kAlaw;
    }
    if (codec.plname == "G729") {
        return Kind::kG729;
    }
    if (codec.plname == "GSM") {
        return Kind::kGsm;
    }
    return Kind::kOpus;
}

class G711Encoder : public AudioEncoder {
public:
    explicit G711Encoder(bool ulaw) : ulaw_(ulaw) {}
    bool Encode(std::span<const int16_t> frame, std::vector<uint8_t>& out) override {
        out.resize(frame.size());
        for (size_t i = 0; i < frame.size(); ++i) {
            out[i] = ulaw_ ? LinearToUlaw(frame[i]) : LinearToAlaw(frame[i]);
        }
        return true;
    }

private:
    bool ulaw_;
};

// Conceals by repeating the last frame, fading it, and falling silent after a few.
class RepeatingConcealment {
public:
    void Remember(const std::vector<int16_t>& frame) {
        last_ = frame;
        concealed_ = 0;
    }
    void Conceal(size_t samples, std::vector<int16_t>& out) {
        out.assign(samples, 0);
        if (last_.empty() || concealed_ >= kMaxConcealed) {
            return;
        }
        ++concealed_;
        for (size_t i = 0; i < samples; ++i) {
            last_[i % last_.size()] = static_cast<int16_t>(last_[i % last_.size()] * 9 / 10);
            out[i] = last_[i % last_.size()];
        }
    }

private:
    std::vector<int16_t> last_;
    int concealed_ = 0;
};

// A decoder that stands in for lost packets by repeating its last frame.
class RepeatingDecoder : public AudioDecoder {
public:
    void Conceal(size_t samples, std::vector<int16_t>& out) override {
        concealment_.Conceal(samples, out);
    }

protected:
    void Remember(const std::vector<int16_t>& frame) { concealment_.Remember(frame); }

private:
    RepeatingConcealment concealment_;
};

class G711Decoder : public RepeatingDecoder {
public:
    explicit G711Decoder(bool ulaw) : ulaw_(ulaw) {}
    size_t Samples(std::span<const uint8_t> payload) override { return payload.size(); }
    bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
        out.resize(payload.size());
        for (size_t i = 0; i < payload.size(); ++i) {
            out[i] = ulaw_ ? UlawToLinear(payload[i]) : AlawToLinear(payload[i]);
        }
        Remember(out);
        return true;
    }

private:
    bool ulaw_;
};

class G729Encoder : public AudioEncoder {
public:
    G729Encoder() : state_(initBcg729EncoderChannel(0)) {}
    ~G729Encoder() override { closeBcg729EncoderChannel(state_); }
    bool Encode(std::span<const int16_t> frame, std::vector<uint8_t>& out) override {
        if (frame.size() % kG729FrameSamples != 0) {
            return false;
        }
        out.clear();
        for (size_t at = 0; at < frame.size(); at += kG729FrameSamples) {
            uint8_t bits[kG729FrameBytes];
            uint8_t length = 0;
            bcg729Encoder(state_, frame.data() + at, bits, &length);
            out.insert(out.end(), bits, bits + length);
        }
        return true;
    }

private:
    bcg729EncoderChannelContextStruct* state_;
};

class G729Decoder : public AudioDecoder {
public:
    G729Decoder() : state_(initBcg729DecoderChannel()) {}
    ~G729Decoder() override { closeBcg729DecoderChannel(state_); }
    size_t Samples(std::span<const uint8_t> payload) override {
        const size_t frames = payload.size() / kG729FrameBytes;
        const size_t rest = payload.size() % kG729FrameBytes;
        if (rest != 0 && rest != kG729SidBytes) {
            return 0;
        }
        return (frames + (rest ? 1 : 0)) * kG729FrameSamples;
    }
    bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
        const size_t samples = Samples(payload);
        if (samples == 0) {
            return false;
        }
        out.resize(samples);
        size_t at = 0;
        for (size_t frame = 0; frame * kG729FrameSamples < samples; ++frame) {
            const size_t length = std::min(kG729FrameBytes, payload.size() - at);
            const bool sid = length == kG729SidBytes;
            bcg729Decoder(state_, payload.data() + at, static_cast<uint8_t>(length), 0, sid ? 1 : 0,
                          0, out.data() + frame * kG729FrameSamples);
            at += length;
        }
        concealed_ = 0;
        return true;
    }
    void Conceal(size_t samples, std::vector<int16_t>& out) override {
        out.assign(samples, 0);
        if (concealed_++ >= kMaxConcealed) {
            return;
        }
        for (size_t at = 0; at + kG729FrameSamples <= samples; at += kG729FrameSamples) {
            bcg729Decoder(state_, nullptr, 0, 1, 0, 0, out.data() + at);
        }
    }

private:
    bcg729DecoderChannelContextStruct* state_;
    int concealed_ = 0;
};

// One libgsm state, which encodes or decodes.
class GsmState {
public:
    GsmState() : state_(gsm_create()) {}
    ~GsmState() {
        if (state_ != nullptr) {
            gsm_destroy(state_);
        }
    }
    GsmState(const GsmState&) = delete;
    GsmState& operator=(const GsmState&) = delete;

    gsm get() const { return state_; }

private:
    gsm state_;
};

class GsmEncoder : public AudioEncoder {
public:
    bool Encode(std::span<const int16_t> frame, std::vector<uint8_t>& out) override {
        if (state_.get() == nullptr || frame.size() % kGsmFrameSamples != 0) {
            return false;
        }
        out.resize(frame.size() / kGsmFrameSamples * kGsmFrameBytes);
        // The encoder reads its input as writable samples.
        std::vector<gsm_signal> samples(frame.begin(), frame.end());
        for (size_t at = 0; at * kGsmFrameSamples < samples.size(); ++at) {
            gsm_encode(state_.get(), samples.data() + at * kGsmFrameSamples,
                       out.data() + at * kGsmFrameBytes);
        }
        return true;
    }

private:
    GsmState state_;
};

class GsmDecoder : public RepeatingDecoder {
public:
    size_t Samples(std::span<const uint8_t> payload) override {
        if (payload.empty() || payload.size() % kGsmFrameBytes != 0) {
            return 0;
        }
        return payload.size() / kGsmFrameBytes * kGsmFrameSamples;
    }
    bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
        const size_t samples = Samples(payload);
        if (state_.get() == nullptr || samples == 0) {
            return false;
        }
        out.resize(samples);
        std::vector<gsm_byte> frames(payload.begin(), payload.end());
        for (size_t at = 0; at * kGsmFrameBytes < frames.size(); ++at) {
            // A frame without the format's signature is not GSM 06.10.
            if (gsm_decode(state_.get(), frames.data() + at * kGsmFrameBytes,
                           out.data() + at * kGsmFrameSamples) != 0) {
                out.clear();
                return false;
            }
        }
        Remember(out);
        return true;
    }

private:
    GsmState state_;
};

// Encodes in Opus's transform mode only. Its speech mode predicts each pitch period from the
// last; on a steady tone (a ringback, a key's tone sent in the voice, hold music) that prediction
// is so good that, once a lost packet has left the decoder's past unlike the encoder's, the
// difference grows with every period: the listener hears the tone swell to a screech at full
// scale for seconds, until the next loss. The transform mode's decoder settles back to what was
// sent within a frame or two, and it encodes and decodes a frame in about half the time.
class OpusFrameEncoder : public AudioEncoder {
public:
    OpusFrameEncoder(int rate, int bit_rate) {
        int error = 0;
        state_ = opus_encoder_create(rate, 1, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error);
        if (state_) {
            opus_encoder_ctl(state_, OPUS_SET_BITRATE(bit_rate));
            opus_encoder_ctl(state_, OPUS_SET_COMPLEXITY(5));
        }
    }
    ~OpusFrameEncoder() override {
        if (state_) {
            opus_encoder_destroy(state_);
        }
    }
    bool Encode(std::span<const int16_t> frame, std::vector<uint8_t>& out) override {
        if (!state_) {
            return false;
        }
        out.resize(kMaxOpusPayload);
        const int length = opus_encode(state_, frame.data(), static_cast<int>(frame.size()),
                                       out.data(), static_cast<opus_int32>(out.size()));
        if (length < 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<size_t>(length));
        return true;
    }

private:
    OpusEncoder* state_ = nullptr;
};

class OpusFrameDecoder : public AudioDecoder {
public:
    explicit OpusFrameDecoder(int rate) : rate_(rate) {
        int error = 0;
        state_ = opus_decoder_create(rate, 1, &error);
    }
    ~OpusFrameDecoder() override {
        if (state_) {
            opus_decoder_destroy(state_);
        }
    }
    size_t Samples(std::span<const uint8_t> payload) override {
        if (!state_ || payload.empty() || payload.size() > kMaxOpusPayload) {
            return 0;
        }
        const int samples = opus_packet_get_nb_samples(
            payload.data(), static_cast<opus_int32>(payload.size()), rate_);
        return samples > 0 && samples <= rate_ * kMaxOpusMs / 1000 ? static_cast<size_t>(samples)
                                                                   : 0;
    }
    bool Decode(std::span<const uint8_t> payload, std::vector<int16_t>& out) override {
        const size_t samples = Samples(payload);
        if (samples == 0) {
            return false;
        }
        out.resize(samples);
        const int decoded =
            opus_decode(state_, payload.data(), static_cast<opus_int32>(payload.size()), out.data(),
                        static_cast<int>(samples), 0);
        if (decoded < 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<size_t>(decoded));
        concealed_ = 0;
        return true;
    }
    void Conceal(size_t samples, std::vector<int16_t>& out) override {
        out.assign(samples, 0);
        if (!state_ || concealed_++ >= kMaxConcealed ||
            samples > static_cast<size_t>(rate_ * kMaxOpusMs / 1000)) {
            return;
        }
        if (opus_decode(state_, nullptr, 0, out.data(), static_cast<int>(samples), 0) < 0) {
            std::fill(out.begin(), out.end(), 0);
        }
    }

private:
    int rate_;
    OpusDecoder* state_ = nullptr;
    int concealed_ = 0;
};

}  // namespace

const std::vector<CodecInst>& EngineCodecs() {
    static const std::vector<CodecInst> codecs = {
        {0, "PCMU", 8000, 160, 1, 64000},  {8, "PCMA", 8000, 160, 1, 64000},
        {18, "G729", 8000, 160, 1, 8000},  {3, "GSM", 8000, 160, 1, 13200},
        {97, "iLBC", 8000, 160, 1, 13300}, {98, "IPCMWB", 16000, 320, 1, 32000},
    };
    return codecs;
}

const CodecInst* FindCodecByName(std::string_view name) {
    for (const CodecInst& codec : EngineCodecs()) {
        if (codec.plname == name) {
            return &codec;
        }
    }
    return nullptr;
}

const CodecInst* FindCodecByPayloadType(int payload_type) {
    for (const CodecInst& codec : EngineCodecs()) {
        if (codec.pltype == payload_type) {
            return &codec;
        }
    }
    return nullptr;
}

std::unique_ptr<AudioEncoder> MakeEncoder(const CodecInst& codec) {
    const CodecInst* offered = FindCodecByName(codec.plname);
    if (!offered) {
        return nullptr;
    }
    switch (KindOf(*offered)) {
        case Kind::kUlaw:
            return std::make_unique<G711Encoder>(true);
        case Kind::kAlaw:
            return std::make_unique<G711Encoder>(false);
        case Kind::kG729:
            return std::make_unique<G729Encoder>();
        case Kind::kGsm:
            return std::make_unique<GsmEncoder>();
        case Kind::kOpus:
            return std::make_unique<OpusFrameEncoder>(offered->plfreq, offered->rate);
    }
    return nullptr;
}

std::unique_ptr<AudioDecoder> MakeDecoder(const CodecInst& codec) {
    const CodecInst* offered = FindCodecByName(codec.plname);
    if (!offered) {
        return nullptr;
    }
    switch (KindOf(*offered)) {
        case Kind::kUlaw:
            return std::make_unique<G711Decoder>(true);
        case Kind::kAlaw:
            return std::make_unique<G711Decoder>(false);
        case Kind::kG729:
            return std::make_unique<G729Decoder>();
        case Kind::kGsm:
            return std::make_unique<GsmDecoder>();
        case Kind::kOpus:
            return std::make_unique<OpusFrameDecoder>(offered->plfreq);
    }
    return nullptr;
}

}  // namespace torvex::platform
