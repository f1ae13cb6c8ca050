// Encodes a 1920 x 1080 desktop-like frame, then a 10 % changed update, with every rectangle
// encoding, and prints the bytes and milliseconds of each: the encoder's work alone, its buffers
// made before the clock starts, the median of several runs. Beside them, as the floor, zlib at
// level 6 over the raw pixels of the same frame and update. Then shares a 1920 x 1080 desktop in
// memory through the screen server, over the UDP transport on loopback, with a window moving
// across it, to a viewer that decodes every update; for each encoding, with and without
// CopyRect, it prints the frames per second the viewer saw, the bytes per frame and the
// processor time per frame of the whole process (both ends). Not part of the tests.
//
//   torvex_deskshare_encoding_bench [frames of the moving window, default 90]

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_rre_encoder.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/ds_udp_socket.h"
#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "deskshare/rfb_constants.h"
#include "platform/headless/memory_desktop.h"
#include "tests/deskshare/test_frames.h"
#include "tests/support/scripted_viewer.h"

namespace {

using torvex::DSEncoder;
using torvex::DSRect;

struct Result {
    std::size_t bytes = 0;
    double milliseconds = 0;
};

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kRuns = 5;

// The bytes of the frame and of the update that follows it, and the median time of each. Every
// run has a new encoder, as a new viewer has; the buffer and the stream are made once.
std::pair<Result, Result> Measure(const std::function<std::unique_ptr<DSEncoder>()>& make,
                                  int quality, const torvex::test::Frame& frame,
                                  const torvex::test::Frame& updated, const DSRect& changed) {
    std::vector<uint8_t> buffer;
    torvex::DSMemoryOutStream out;
    std::vector<double> frame_ms;
    std::vector<double> update_ms;
    std::pair<Result, Result> result;
    for (int run = 0; run < kRuns; ++run) {
        auto encoder = make();
        torvex::test::SetUp(*encoder, frame, torvex::PixelFormat::TrueColour32(), 6, quality, true);
        buffer.resize(encoder->RequiredBufferSize(frame.width, frame.height));
        out.bytes.reserve(frame.bytes.size() * 2);
        const auto encode = [&](const torvex::test::Frame& source, const DSRect& rect,
                                std::vector<double>& times) {
            out.bytes.clear();
            // As the server asks before it encodes.
            encoder->NumCodedRects(rect);
            const auto start = Clock::now();
            const std::size_t n = encoder->EncodeRect(source.bytes.data(), out, buffer, rect);
            out.Write(buffer.data(), n);
            times.push_back(MillisecondsSince(start));
            return out.bytes.size();
        };
        result.first.bytes = encode(frame, frame.Bounds(), frame_ms);
        result.second.bytes = encode(updated, changed, update_ms);
    }
    result.first.milliseconds = Median(frame_ms);
    result.second.milliseconds = Median(update_ms);
    return result;
}

// The floor: zlib at level 6 over the rectangle's raw 32-bit pixels, row by row into one stream.
Result ZlibFloor(const torvex::test::Frame& frame, const DSRect& rect) {
    const std::size_t row = static_cast<std::size_t>(rect.Width()) * 4;
    std::vector<uint8_t> compressed(compressBound(static_cast<uLong>(row * rect.Height())));
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        z_stream stream{};
        deflateInit(&stream, 6);
        const auto start = Clock::now();
        stream.next_out = compressed.data();
        stream.avail_out = static_cast<uInt>(compressed.size());
        for (int y = rect.top; y < rect.bottom; ++y) {
            stream.next_in = const_cast<Bytef*>(frame.bytes.data()) +
                             (static_cast<std::size_t>(y) * frame.width + rect.left) * 4;
            stream.avail_in = static_cast<uInt>(row);
            deflate(&stream, y + 1 == rect.bottom ? Z_FINISH : Z_NO_FLUSH);
        }
        times.push_back(MillisecondsSince(start));
        bytes = stream.total_out;
        deflateEnd(&stream);
    }
    return {bytes, Median(times)};
}

// The process's processor time, user and system, in milliseconds.
double ProcessorMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The pixels of rect of the frame, row by row.
std::vector<uint32_t> Part(const torvex::test::Frame& frame, const DSRect& rect) {
    std::vector<uint32_t> pixels;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            pixels.push_back(frame.Get(x, y));
        }
    }
    return pixels;
}

struct MovingResult {
    bool ok = false;
    double fps = 0;
    double bytes_per_frame = 0;
    double cpu_ms_per_frame = 0;
};

// Puts the picture into the frame at (x, y).
void Paste(torvex::test::Frame& frame, const torvex::test::Frame& picture, int x, int y) {
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            frame.Set(x + column, y + row, picture.Get(column, row));
        }
    }
}

// A window of the picture's size moves frames times by (12, 6) across the desktop; each frame
// ends when the viewer shows the window at its new place and the desktop where it was.
// lossy: the encoding does not show the picture exactly.
MovingResult MoveAWindow(const std::vector<int32_t>& encodings, bool lossy,
                         const torvex::test::Frame& desktop, const torvex::test::Frame& picture,
                         int frames) {
    using namespace torvex;
    using Kind = test::ScriptedViewer::Message::Kind;
    constexpr const char* kKey = "k3y-of-16-chars!";
    constexpr const char* kShareIp = "127.77.48.2";
    constexpr const char* kViewerIp = "127.77.48.1";
    const DSRect all = desktop.Bounds();
    DSRect window = DSRect::FromSize(100, 100, picture.width, picture.height);
    test::Frame expected = desktop;
    Paste(expected, picture, window.left, window.top);
    platform::MemoryDesktop screen(
        platform::MemoryDesktop::TrueColourLayout(desktop.width, desktop.height));
    screen.PutPixels({0, 0, desktop.width, desktop.height}, Part(expected, all));

    DSPunchTransport share_transport(kShareIp);
    DSPunchTransport viewer_transport(kViewerIp);
    share_transport.SetCipherKey(kKey);
    viewer_transport.SetCipherKey(kKey);
    DSServer server(screen, share_transport);
    if (!viewer_transport.Start(0, 0) || !server.SetListenParams(DSServer::kModeUdp, kShareIp, 0) ||
        !server.Listen(true) ||
        server.AddPeer(kViewerIp, viewer_transport.LocalPort(), false, 0) != DSServer::kOk) {
        return {};
    }
    auto socket = std::make_unique<DSUdpSocket>(viewer_transport, 0, 0);
    if (!socket->Bind(viewer_transport.LocalPort(), false) ||
        !socket->Connect(kShareIp, share_transport.LocalPort())) {
        return {};
    }
    test::ScriptedViewer viewer(std::move(socket), PixelFormat::TrueColour32());
    if (viewer.Next().kind != Kind::kServerInit || !viewer.Configure(encodings) ||
        !viewer.Request(false, all) || viewer.Next().kind != Kind::kUpdate) {
        return {};
    }

    const uint64_t bytes_before = viewer.BytesReceived();
    const double cpu_before = ProcessorMs();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        const DSRect from = window;
        window = DSRect::FromSize(from.left + 12, from.top + 6, from.Width(), from.Height());
        const DSRect touched{from.left, from.top, window.right, window.bottom};
        for (int y = from.top; y < from.bottom; ++y) {
            for (int x = from.left; x < from.right; ++x) {
                expected.Set(x, y, desktop.Get(x, y));
            }
        }
        Paste(expected, picture, window.left, window.top);
        screen.PutPixels({touched.left, touched.top, touched.right, touched.bottom},
                         Part(expected, touched));
        screen.ReportWindowMove({window.left, window.top, window.right, window.bottom}, from.left,
                                from.top);
        // A move may come as a copy first and what it uncovered after; a lossy encoding is
        // done with one update that is not a copy.
        const std::vector<uint32_t> wanted = Part(expected, touched);
        bool drawn = false;
        while (!drawn) {
            const test::ScriptedViewer::Message update =
                viewer.Request(true, all) ? viewer.Next() : test::ScriptedViewer::Message{};
            if (update.kind != Kind::kUpdate) {
                return {};
            }
            const bool copy_only =
                std::all_of(update.rects.begin(), update.rects.end(),
                            [](const auto& rect) { return rect.encoding == ENC_COPYRECT; });
            drawn = lossy ? !copy_only : viewer.Picture(touched) == wanted;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MovingResult result;
    result.fps = frames / seconds;
    result.bytes_per_frame = static_cast<double>(viewer.BytesReceived() - bytes_before) / frames;
    result.cpu_ms_per_frame = (ProcessorMs() - cpu_before) / frames;
    result.ok = viewer.Picture(all) == Part(expected, all);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    torvex::test::Frame frame = torvex::test::DesktopFrame(kWidth, kHeight);

    // A tenth of the screen changes: a window of new text and pictures appears.
    const DSRect changed{200, 300, 840, 624};
    torvex::test::Frame patch = torvex::test::DesktopFrame(changed.Width(), changed.Height(), 99);
    torvex::test::Frame updated = frame;
    for (int y = 0; y < changed.Height(); ++y) {
        for (int x = 0; x < changed.Width(); ++x) {
            updated.Set(changed.left + x, changed.top + y, patch.Get(x, y));
        }
    }

    struct Codec {
        const char* name;
        int32_t number;
        std::function<std::unique_ptr<DSEncoder>()> make;
        int quality;
    };
    const Codec codecs[] = {
        {"Raw", torvex::ENC_RAW, [] { return std::make_unique<DSEncoder>(); }, -1},
        {"RRE", torvex::ENC_RRE, [] { return std::make_unique<torvex::DSRREEncoder>(); }, -1},
        {"CoRRE", torvex::ENC_CORRE, [] { return std::make_unique<torvex::DSCoRREEncoder>(); }, -1},
        {"Hextile", torvex::ENC_HEXTILE,
         [] { return std::make_unique<torvex::DSHextileEncoder>(); }, -1},
        {"Zlib", torvex::ENC_ZLIB, [] { return std::make_unique<torvex::DSZlibEncoder>(); }, -1},
        {"ZlibHex", torvex::ENC_ZLIBHEX,
         [] { return std::make_unique<torvex::DSZlibHexEncoder>(); }, -1},
        {"Tight", torvex::ENC_TIGHT, [] { return std::make_unique<torvex::DSTightEncoder>(); }, -1},
        {"Tight+JPEG6", torvex::ENC_TIGHT,
         [] { return std::make_unique<torvex::DSTightEncoder>(); }, 6},
    };

    std::printf("%-12s %14s %10s %14s %10s\n", "encoding", "frame bytes", "frame ms",
                "update bytes", "update ms");
    const Result floor_frame = ZlibFloor(frame, frame.Bounds());
    const Result floor_update = ZlibFloor(updated, changed);
    std::printf("%-12s %14zu %10.2f %14zu %10.2f\n", "floor: zlib6", floor_frame.bytes,
                floor_frame.milliseconds, floor_update.bytes, floor_update.milliseconds);
    std::size_t zlib_bytes = 0;
    std::size_t tight_bytes = 0;
    bool at_floor = true;
    for (const Codec& codec : codecs) {
        const auto [full, update] = Measure(codec.make, codec.quality, frame, updated, changed);
        const bool tight = codec.number == torvex::ENC_TIGHT;
        // Tight, with JPEG or without, is held to the floor: no slower, no larger.
        const bool held = !tight || (full.milliseconds <= floor_frame.milliseconds &&
                                     full.bytes <= floor_frame.bytes);
        at_floor = at_floor && held;
        std::printf("%-12s %14zu %10.2f %14zu %10.2f%s\n", codec.name, full.bytes,
                    full.milliseconds, update.bytes, update.milliseconds,
                    held ? "" : "  <- slower or larger than the floor");
        if (std::string(codec.name) == "Zlib") {
            zlib_bytes = full.bytes;
        } else if (std::string(codec.name) == "Tight") {
            tight_bytes = full.bytes;
        }
    }
    const bool ok = tight_bytes < zlib_bytes && at_floor;
    std::printf("Tight %s Zlib on the desktop-like frame (%zu against %zu bytes)\n",
                tight_bytes < zlib_bytes ? "beats" : "DOES NOT beat", tight_bytes, zlib_bytes);

    const int frames = argc > 1 ? std::atoi(argv[1]) : 90;
    if (frames <= 0 || frames > 140) {
        std::printf("the window moves 1 to 140 frames\n");
        return 1;
    }
    // A window of its own colours, so that what its move uncovers differs from it.
    torvex::test::Frame window = torvex::test::DesktopFrame(640, 400, 42);
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            if (window.Get(x, y) == torvex::test::Rgb(58, 110, 165)) {
                window.Set(x, y, torvex::test::Rgb(236, 236, 236));
            }
        }
    }
    std::printf("\nA 640 x 400 window moving over %d x %d, %d frames, over the UDP transport\n",
                kWidth, kHeight, frames);
    std::printf("(cpu: the processor time of the whole process, server and viewer together)\n");
    std::printf("%-12s %9s %8s %16s %14s %8s\n", "encoding", "copyrect", "fps", "bytes/frame",
                "cpu ms/frame", "result");
    bool shared = true;
    for (const Codec& codec : codecs) {
        for (const bool copy_rect : {true, false}) {
            std::vector<int32_t> encodings;
            if (copy_rect) {
                encodings.push_back(torvex::ENC_COPYRECT);
            }
            encodings.push_back(codec.number);
            if (codec.quality >= 0) {
                encodings.push_back(torvex::ENC_QUALITY_LEVEL_0 + codec.quality);
            }
            const bool lossy = codec.quality >= 0;
            const MovingResult moved = MoveAWindow(encodings, lossy, frame, window, frames);
            std::printf("%-12s %9s %8.1f %16.0f %14.2f %8s\n", codec.name, copy_rect ? "yes" : "no",
                        moved.fps, moved.bytes_per_frame, moved.cpu_ms_per_frame,
                        moved.ok                 ? "ok"
                        : lossy && moved.fps > 0 ? "lossy"
                                                 : "FAILED");
            shared = shared && (moved.ok || (lossy && moved.fps > 0));
        }
    }
    return ok && shared ? 0 : 1;
}
