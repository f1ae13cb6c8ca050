// Encodes a 1920 x 1080 desktop-like frame, then a 10 % changed update, with every rectangle
// encoding, and prints the bytes and milliseconds of each: the encoder's work alone, its buffers
// made before the clock starts, the median of several runs. Beside them, as the floor, zlib at
// level 6 over the raw pixels of the same frame and update.
//
// Then shares a 1920 x 1080 desktop in memory through the screen server, over the UDP transport
// on loopback, with a 640 x 400 window moving across it, to a viewer in a process of its own that
// decodes every update; for each encoding, with and without CopyRect, it prints the frames per
// second the viewer saw, the bytes per frame, and the processor time per frame of the sharing
// process (the desktop's drawing left out) beside that of its floor: the same frames copied,
// encoded straight from the encoding's definition and sent as plain UDP datagrams (see
// deskshare_floor.h), and beside that of the same floor sending each datagram only once the one
// before is acknowledged, as the transport's chunks go: what the transport's pacing costs before
// any cipher or encoder. The viewer's processor time is printed too. The session and its floor take
// turns for several rounds, each round in the other order, and the medians are printed, with the
// load and the processors the run may use. Pin it to one processor (taskset -c N): across two,
// every datagram's wake-up goes from one processor to the other, which the session, with a
// datagram each way per chunk, pays far more often than its floor. Not part of the tests.
//
//   torvex_deskshare_encoding_bench [frames, default 60] [--rounds N, default 3]
//                                   [--only NAME,NAME...] [--clear]
//
// --clear: the session's datagrams go in clear and unchecked, as no session's do, to show what
// the cipher and the check cost.

#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_rre_encoder.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "deskshare/rfb_constants.h"
#include "tests/deskshare/test_frames.h"
#include "tools/deskshare_floor.h"
#include "tools/deskshare_session_run.h"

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

struct Codec {
    const char* name;
    int32_t number;
    std::function<std::unique_ptr<DSEncoder>()> make;
    int quality;
    // The floor of its session, when one is written.
    std::optional<torvex::bench::FloorEncoder> floor;
};

// The window moves by (12, 6) a frame from (100, 100): a 640 x 400 window reaches the bottom of a
// 1920 x 1080 desktop at frame 96, and the scene has no frame beyond.
constexpr int kMostFrames = 96;

struct Options {
    int frames = 60;
    int rounds = 3;
    // The encodings measured, by name; all when empty.
    std::vector<std::string> only;
    bool keyed = true;

    bool Wants(const Codec& codec) const {
        return only.empty() || std::find(only.begin(), only.end(), codec.name) != only.end();
    }
};

std::optional<Options> ReadOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--rounds" && i + 1 < argc) {
            options.rounds = std::atoi(argv[++i]);
        } else if (word == "--clear") {
            options.keyed = false;
        } else if (word == "--only" && i + 1 < argc) {
            std::stringstream names(argv[++i]);
            for (std::string name; std::getline(names, name, ',');) {
                options.only.push_back(name);
            }
        } else {
            options.frames = std::atoi(word.c_str());
        }
    }
    if (options.frames <= 0 || options.frames > kMostFrames || options.rounds <= 0) {
        return std::nullopt;
    }
    return options;
}

// The encoder alone on a frame and a tenth of it changed, beside zlib; false when Tight is
// slower or larger than zlib, or does not beat the Zlib encoding.
bool CompareEncoders(const std::vector<Codec>& codecs, const Options& options) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    const torvex::test::Frame frame = torvex::test::DesktopFrame(kWidth, kHeight);
    // A tenth of the screen changes: a window of new text and pictures appears.
    const DSRect changed{200, 300, 840, 624};
    const torvex::test::Frame patch =
        torvex::test::DesktopFrame(changed.Width(), changed.Height(), 99);
    torvex::test::Frame updated = frame;
    for (int y = 0; y < changed.Height(); ++y) {
        for (int x = 0; x < changed.Width(); ++x) {
            updated.Set(changed.left + x, changed.top + y, patch.Get(x, y));
        }
    }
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
        if (!options.Wants(codec)) {
            continue;
        }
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
    if (zlib_bytes == 0 || tight_bytes == 0) {
        return at_floor;
    }
    std::printf("Tight %s Zlib on the desktop-like frame (%zu against %zu bytes)\n",
                tight_bytes < zlib_bytes ? "beats" : "DOES NOT beat", tight_bytes, zlib_bytes);
    return tight_bytes < zlib_bytes && at_floor;
}

// Whether a program of that name is on the search path.
bool Installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The load and the processors the run may use, which both move the figures: the processes of a
// session and of its floor wake each other for every datagram, which costs more from one
// processor to another than on one.
void PrintMachineState() {
    double load[1] = {0};
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool known = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    std::string processors;
    for (int cpu = 0; known && cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            processors += (processors.empty() ? "" : ",") + std::to_string(cpu);
        }
    }
    std::printf("(load average %.2f over the last minute; on processors %s)\n",
                getloadavg(load, 1) == 1 ? load[0] : -1.0, known ? processors.c_str() : "?");
}

// The scene: the desktop-like frame, and a window of its own colours moving over it, so that
// what its move uncovers differs from it.
torvex::bench::Scene MakeScene(int frames) {
    torvex::bench::Scene scene{torvex::test::DesktopFrame(1920, 1080),
                               torvex::test::DesktopFrame(640, 400, 42), frames};
    for (int y = 0; y < scene.window.height; ++y) {
        for (int x = 0; x < scene.window.width; ++x) {
            if (scene.window.Get(x, y) == torvex::test::Rgb(58, 110, 165)) {
                scene.window.Set(x, y, torvex::test::Rgb(236, 236, 236));
            }
        }
    }
    return scene;
}

// One encoding's session beside its floor, in turns; false when a session failed.
bool CompareSession(const Codec& codec, bool copy_rect, const torvex::bench::Scene& scene,
                    const Options& options) {
    using namespace torvex::bench;
    std::vector<int32_t> encodings;
    if (copy_rect) {
        encodings.push_back(torvex::ENC_COPYRECT);
    }
    encodings.push_back(codec.number);
    if (codec.quality >= 0) {
        encodings.push_back(torvex::ENC_QUALITY_LEVEL_0 + codec.quality);
    }
    const bool lossy = codec.quality >= 0;
    std::vector<double> fps, bytes, sharing, switches, viewer, encode, send, floor_switches;
    std::vector<double> totals, paced, ratio, paced_ratio;
    bool shared = true;
    bool floored = true;
    std::size_t floor_bytes = 0;
    const auto floor = [&](FloorPacing pacing) {
        const FloorFigures figures =
            RunFloor(scene, *codec.floor, 6,
                     torvex::TightConfig::ForLevel(std::max(codec.quality, 0)).jpeg_quality,
                     floor_bytes, copy_rect, pacing);
        floored = floored && figures.ok;
        return figures;
    };
    for (int round = 0; round < options.rounds; ++round) {
        // Each round in the other order: the session, its floor, the floor with one datagram in
        // flight. The first round has the session first, whose bytes the floors send.
        for (int turn = 0; turn < 3; ++turn) {
            const int run = round % 2 == 0 ? turn : 2 - turn;
            if (run == 0) {
                const SessionFigures session = RunSession(scene, encodings, lossy, options.keyed);
                shared = shared && (session.ok || (lossy && session.fps > 0));
                fps.push_back(session.fps);
                bytes.push_back(session.bytes_per_frame);
                sharing.push_back(session.sharing_cpu_ms);
                switches.push_back(session.sharing_switches);
                viewer.push_back(session.viewer_cpu_ms);
                floor_bytes = floor_bytes > 0 ? floor_bytes
                                              : static_cast<std::size_t>(session.bytes_per_frame);
            } else if (codec.floor && floor_bytes > 0 && run == 1) {
                const FloorFigures figures = floor(FloorPacing::kWindow);
                encode.push_back(figures.encode_ms);
                send.push_back(figures.send_ms);
                floor_switches.push_back(figures.switches);
                totals.push_back(figures.Total());
            } else if (codec.floor && floor_bytes > 0) {
                paced.push_back(floor(FloorPacing::kOneInFlight).Total());
            }
        }
    }
    // Each round's session beside that round's floors.
    for (std::size_t i = 0; i < totals.size() && i < paced.size(); ++i) {
        ratio.push_back(sharing[i] / totals[i]);
        paced_ratio.push_back(sharing[i] / paced[i]);
    }
    std::printf("%-12s %4s %7.1f %10.0f %9.2f %7.0f %9.2f", codec.name, copy_rect ? "yes" : "no",
                Median(fps), Median(bytes), Median(sharing), Median(switches), Median(viewer));
    if (!ratio.empty()) {
        std::printf(" %9.2f (%5.2f + %5.2f) %7.0f %6.2f %11.2f %6.2f",
                    Median(encode) + Median(send), Median(encode), Median(send),
                    Median(floor_switches), Median(ratio), Median(paced), Median(paced_ratio));
    } else {
        std::printf(" %56s", "-");
    }
    std::printf("  %s\n", !shared ? "FAILED" : !floored ? "floor FAILED" : lossy ? "lossy" : "ok");
    std::fflush(stdout);
    return shared && floored;
}

}  // namespace

int main(int argc, char** argv) {
    using torvex::bench::FloorEncoder;
    const std::optional<Options> options = ReadOptions(argc, argv);
    if (!options) {
        std::printf("usage: %s [frames, 1 to %d] [--rounds N] [--only NAME,NAME...] [--clear]\n",
                    argv[0], kMostFrames);
        return 2;
    }
    const std::vector<Codec> codecs = {
        {"Raw", torvex::ENC_RAW, [] { return std::make_unique<DSEncoder>(); }, -1,
         FloorEncoder::kRaw},
        {"RRE", torvex::ENC_RRE, [] { return std::make_unique<torvex::DSRREEncoder>(); }, -1, {}},
        {"CoRRE",
         torvex::ENC_CORRE,
         [] { return std::make_unique<torvex::DSCoRREEncoder>(); },
         -1,
         {}},
        {"Hextile", torvex::ENC_HEXTILE,
         [] { return std::make_unique<torvex::DSHextileEncoder>(); }, -1, FloorEncoder::kTiles},
        {"Zlib", torvex::ENC_ZLIB, [] { return std::make_unique<torvex::DSZlibEncoder>(); }, -1,
         FloorEncoder::kZlib},
        {"ZlibHex",
         torvex::ENC_ZLIBHEX,
         [] { return std::make_unique<torvex::DSZlibHexEncoder>(); },
         -1,
         {}},
        {"Tight", torvex::ENC_TIGHT, [] { return std::make_unique<torvex::DSTightEncoder>(); }, -1,
         FloorEncoder::kZlib24},
        {"Tight+JPEG6", torvex::ENC_TIGHT,
         [] { return std::make_unique<torvex::DSTightEncoder>(); }, 6, FloorEncoder::kJpeg},
    };
    const bool encoders_ok = CompareEncoders(codecs, *options);

    const torvex::bench::Scene scene = MakeScene(options->frames);
    std::printf(
        "\nA %d x %d window moving over %d x %d, %d frames, over the UDP transport%s; "
        "medians of %d rounds\n",
        scene.window.width, scene.window.height, scene.desktop.width, scene.desktop.height,
        scene.frames, options->keyed ? "" : " IN CLEAR", options->rounds);
    std::printf(
        "(per frame: sharing = the sharing process's processor time and context "
        "switches;\n floor = the same frames copied, encoded plainly and sent as plain "
        "UDP, as many datagrams\n of the same lengths: encode + send, and its "
        "switches; ratio = sharing / floor, the median\n of the rounds' ratios; "
        "1-in-flight = the floor sending each datagram only once the one\n before is "
        "acknowledged, as the transport's chunks go, and the ratio to it;\n viewer = "
        "the viewing process)\n");
    std::printf("(x11vnc %s; this benchmark measures the session against its floor alone)\n",
                Installed("x11vnc") ? "is installed" : "is not installed");
    PrintMachineState();
    std::printf("%-12s %4s %7s %10s %9s %7s %9s %9s %15s %7s %6s %11s %6s\n", "encoding", "copy",
                "fps", "bytes", "sharing", "switch", "viewer", "floor", "(encode + send)", "switch",
                "ratio", "1-in-flight", "ratio");
    bool shared = true;
    for (const Codec& codec : codecs) {
        if (!options->Wants(codec)) {
            continue;
        }
        for (const bool copy_rect : {true, false}) {
            shared = CompareSession(codec, copy_rect, scene, *options) && shared;
        }
    }
    return encoders_ok && shared ? 0 : 1;
}
