// Encodes a 1920 x 1080 desktop-like frame, then a 10 % changed update, with every rectangle
// encoding, and prints the bytes and milliseconds of each. Not part of the tests.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_rre_encoder.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "tests/deskshare/test_frames.h"

namespace {

using torvex::DSEncoder;
using torvex::DSRect;

struct Result {
    std::size_t bytes = 0;
    double milliseconds = 0;
};

Result Measure(DSEncoder& encoder, const torvex::test::Frame& frame,
               const std::vector<DSRect>& rects) {
    const auto start = std::chrono::steady_clock::now();
    const auto encoded = torvex::test::EncodeRects(encoder, frame, rects);
    const auto end = std::chrono::steady_clock::now();
    return {encoded.bytes.size(), std::chrono::duration<double, std::milli>(end - start).count()};
}

}  // namespace

int main() {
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
        std::function<std::unique_ptr<DSEncoder>()> make;
        int quality;
    };
    const Codec codecs[] = {
        {"Raw", [] { return std::make_unique<DSEncoder>(); }, -1},
        {"RRE", [] { return std::make_unique<torvex::DSRREEncoder>(); }, -1},
        {"CoRRE", [] { return std::make_unique<torvex::DSCoRREEncoder>(); }, -1},
        {"Hextile", [] { return std::make_unique<torvex::DSHextileEncoder>(); }, -1},
        {"Zlib", [] { return std::make_unique<torvex::DSZlibEncoder>(); }, -1},
        {"ZlibHex", [] { return std::make_unique<torvex::DSZlibHexEncoder>(); }, -1},
        {"Tight", [] { return std::make_unique<torvex::DSTightEncoder>(); }, -1},
        {"Tight+JPEG6", [] { return std::make_unique<torvex::DSTightEncoder>(); }, 6},
    };

    std::printf("%-12s %14s %10s %14s %10s\n", "encoding", "frame bytes", "frame ms",
                "update bytes", "update ms");
    std::size_t zlib_bytes = 0;
    std::size_t tight_bytes = 0;
    for (const Codec& codec : codecs) {
        auto encoder = codec.make();
        torvex::test::SetUp(*encoder, frame, torvex::PixelFormat::TrueColour32(), 6, codec.quality,
                            true);
        const Result full = Measure(*encoder, frame, {frame.Bounds()});
        const Result update = Measure(*encoder, updated, {changed});
        std::printf("%-12s %14zu %10.1f %14zu %10.1f\n", codec.name, full.bytes, full.milliseconds,
                    update.bytes, update.milliseconds);
        if (std::string(codec.name) == "Zlib") {
            zlib_bytes = full.bytes;
        } else if (std::string(codec.name) == "Tight") {
            tight_bytes = full.bytes;
        }
    }
    const bool ok = tight_bytes < zlib_bytes;
    std::printf("Tight %s Zlib on the desktop-like frame (%zu against %zu bytes)\n",
                ok ? "beats" : "DOES NOT beat", tight_bytes, zlib_bytes);
    return ok ? 0 : 1;
}
