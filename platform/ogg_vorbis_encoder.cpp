#include "platform/ogg_vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/wav_file.h"

namespace torvex::platform {

namespace {

// Speech and short recordings: Vorbis's quality 0.4 keeps them clear at a small size.
constexpr float kQuality = 0.4f;
constexpr long kBlockFrames = 1024;

// The encoder's state, cleared in the reverse order of its making.
struct VorbisState {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};

    VorbisState() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisState() {
        if (started) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    bool started = false;
};

bool WritePage(std::FILE* file, const ogg_page& page) {
    return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) ==
               static_cast<size_t>(page.header_len) &&
           std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) ==
               static_cast<size_t>(page.body_len);
}

// Runs the analysis on what was handed to the encoder and writes every full page.
bool Drain(VorbisState& state, std::FILE* file) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&state.dsp, &state.block) == 1) {
        vorbis_analysis(&state.block, nullptr);
        vorbis_bitrate_addblock(&state.block);
        while (vorbis_bitrate_flushpacket(&state.dsp, &packet) != 0) {
            ogg_stream_packetin(&state.stream, &packet);
            while (ogg_stream_pageout(&state.stream, &page) != 0) {
                if (!WritePage(file, page)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool Encode(const WavData& wav, std::FILE* file) {
    VorbisState state;
    if (vorbis_encode_init_vbr(&state.info, wav.channels, wav.rate, kQuality) != 0) {
        return false;
    }
    vorbis_analysis_init(&state.dsp, &state.info);
    vorbis_block_init(&state.dsp, &state.block);
    ogg_stream_init(&state.stream, 1);
    state.started = true;

    ogg_packet header;
    ogg_packet comments;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&state.dsp, &state.comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&state.stream, &header);
    ogg_stream_packetin(&state.stream, &comments);
    ogg_stream_packetin(&state.stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&state.stream, &page) != 0) {
        if (!WritePage(file, page)) {
            return false;
        }
    }

    const auto frames = static_cast<long>(wav.samples.size() / static_cast<size_t>(wav.channels));
    for (long at = 0; at < frames; at += kBlockFrames) {
        const long count = std::min(kBlockFrames, frames - at);
        float** buffer = vorbis_analysis_buffer(&state.dsp, static_cast<int>(count));
        for (long i = 0; i < count; ++i) {
            for (int c = 0; c < wav.channels; ++c) {
                buffer[c][i] =
                    wav.samples[static_cast<size_t>((at + i) * wav.channels + c)] / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&state.dsp, static_cast<int>(count));
        if (!Drain(state, file)) {
            return false;
        }
    }
    vorbis_analysis_wrote(&state.dsp, 0);
    return Drain(state, file);
}

}  // namespace

bool EncodeOggVorbis(const std::string& wav_path, const std::string& out_path) {
    const std::optional<WavData> wav = ReadWav(wav_path);
    if (!wav) {
        return false;
    }
    std::FILE* file = std::fopen(out_path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = Encode(*wav, file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(out_path.c_str());
        return false;
    }
    return true;
}

}  // namespace torvex::platform
