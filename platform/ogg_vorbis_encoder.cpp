#include "platform/ogg_vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/pcm_file_reader.h"

namespace torvex::platform {
namespace {

// Speech: Vorbis's quality 0.3 keeps it clear at a small size.
constexpr float kQuality = 0.3f;
constexpr int kBlockFrames = 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The encoder's state, cleared in the reverse order of its making.
struct VorbisState {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool started = false;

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
};

int StreamSerial() {
    std::mt19937 random(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}()));
    return static_cast<int>(random());
}

bool WritePage(std::FILE* file, const ogg_page& page) {
    return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) ==
               static_cast<size_t>(page.header_len) &&
           std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) ==
               static_cast<size_t>(page.body_len);
}

// Runs the analysis on what was handed to the encoder and writes every page that is ready.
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

bool SetUp(VorbisState& state, const PcmFormat& format) {
    if (vorbis_encode_setup_vbr(&state.info, format.channels, format.rate, kQuality) != 0 ||
        vorbis_encode_ctl(&state.info, OV_ECTL_RATEMANAGE2_SET, nullptr) != 0 ||
        vorbis_encode_setup_init(&state.info) != 0) {
        return false;
    }
    vorbis_analysis_init(&state.dsp, &state.info);
    vorbis_block_init(&state.dsp, &state.block);
    ogg_stream_init(&state.stream, StreamSerial());
    state.started = true;
    return true;
}

bool WriteHeaders(VorbisState& state, std::FILE* file) {
    ogg_packet identification;
    ogg_packet comments;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&state.dsp, &state.comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&state.stream, &identification);
    ogg_stream_packetin(&state.stream, &comments);
    ogg_stream_packetin(&state.stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&state.stream, &page) != 0) {
        if (!WritePage(file, page)) {
            return false;
        }
    }
    return true;
}

bool Encode(PcmFileReader& reader, std::FILE* file) {
    VorbisState state;
    if (!SetUp(state, reader.Format()) || !WriteHeaders(state, file)) {
        return false;
    }
    for (;;) {
        float** buffer = vorbis_analysis_buffer(&state.dsp, kBlockFrames);
        const int64_t read = reader.Read(buffer, kBlockFrames);
        vorbis_analysis_wrote(&state.dsp, static_cast<int>(read));
        if (!Drain(state, file)) {
            return false;
        }
        if (read == 0) {
            return true;
        }
    }
}

}  // namespace

int32_t EncodeOggVorbis(const std::string& in_path, const std::string& out_path) {
    const File in(std::fopen(in_path.c_str(), "rb"));
    if (!in) {
        return kEncodeUnreadable;
    }
    File out(std::fopen(out_path.c_str(), "wb"));
    if (!out) {
        return kEncodeUnreadable;
    }
    PcmFileReader reader;
    int32_t result = kEncodeUnreadable;
    if (reader.Open(in.get())) {
        result = Encode(reader, out.get()) ? kEncodeDone : kEncodeFailed;
    }
    if (std::fclose(out.release()) != 0 && result == kEncodeDone) {
        result = kEncodeFailed;
    }
    if (result != kEncodeDone) {
        std::remove(out_path.c_str());
    }
    return result;
}

}  // namespace torvex::platform
