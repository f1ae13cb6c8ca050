#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "deskshare/ds_corre_encoder.h"
#include "deskshare/ds_hextile_encoder.h"
#include "deskshare/ds_rre_encoder.h"
#include "deskshare/ds_tight_encoder.h"
#include "deskshare/ds_zlib_encoder.h"
#include "deskshare/ds_zlib_hex_encoder.h"
#include "tests/deskshare/test_frames.h"

namespace torvex {
namespace {

using test::Frame;

struct Codec {
    std::string name;
    std::function<std::unique_ptr<DSEncoder>()> make;
    int compress = 6;
    bool last_rect = false;
};

const std::vector<Codec>& Codecs() {
    static const std::vector<Codec> codecs = {
        {"Raw", [] { return std::make_unique<DSEncoder>(); }},
        {"RRE", [] { return std::make_unique<DSRREEncoder>(); }},
        {"CoRRE", [] { return std::make_unique<DSCoRREEncoder>(); }},
        {"Hextile", [] { return std::make_unique<DSHextileEncoder>(); }},
        {"Zlib", [] { return std::make_unique<DSZlibEncoder>(); }},
        {"ZlibHex", [] { return std::make_unique<DSZlibHexEncoder>(); }},
        {"Tight0", [] { return std::make_unique<DSTightEncoder>(); }, 0},
        {"Tight6", [] { return std::make_unique<DSTightEncoder>(); }, 6},
        {"Tight9LastRect", [] { return std::make_unique<DSTightEncoder>(); }, 9, true},
        {"Tight3LastRect", [] { return std::make_unique<DSTightEncoder>(); }, 3, true},
    };
    return codecs;
}

const std::vector<std::pair<std::string, PixelFormat>>& Formats() {
    static const std::vector<std::pair<std::string, PixelFormat>> formats = {
        {"8", test::Viewer8()}, {"16", test::Viewer16()}, {"32", test::Viewer32()}};
    return formats;
}

// What Raw gives for the frame: translation itself is checked by the pixel-format tests.
std::vector<FrameColour> Reference(const Frame& frame, const PixelFormat& viewer) {
    DSEncoder raw;
    test::SetUp(raw, frame, viewer);
    const auto encoded = test::EncodeRects(raw, frame, {frame.Bounds()});
    return test::Decode(encoded.bytes, frame.width, frame.height, viewer).bitmap->Pixels();
}

int Mismatches(const std::vector<FrameColour>& a, const std::vector<FrameColour>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}

// Every encoder, at every viewer size: a whole desktop-like frame, then a changed update on
// the same streams, decode to exactly what Raw gives; the rectangles decoded are the ones
// announced.
TEST(RectRoundTripTest, EveryEncodingDecodesToTheSamePixels) {
    for (const Codec& codec : Codecs()) {
        for (const auto& [format_name, viewer] : Formats()) {
            SCOPED_TRACE(codec.name + " at " + format_name + " bits per pixel");
            Frame frame = test::DesktopFrame(300, 220);
            auto encoder = codec.make();
            test::SetUp(*encoder, frame, viewer, codec.compress, -1, codec.last_rect);

            auto first = test::EncodeRects(*encoder, frame, {frame.Bounds()});
            // A changed update: a moved window corner and new text.
            frame.Fill(DSRect{20, 30, 90, 80}, test::Rgb(200, 10, 10));
            for (int x = 100; x < 160; x += 3) {
                frame.Set(x, 50, test::Rgb(0, 0, 0));
            }
            auto second = test::EncodeRects(*encoder, frame,
                                            {DSRect{20, 30, 90, 80}, DSRect{100, 48, 161, 53}});

            // One decoder for both, as one connection carries its streams on.
            std::vector<uint8_t> both = first.bytes;
            both.insert(both.end(), second.bytes.begin(), second.bytes.end());
            auto result = test::Decode(both, frame.width, frame.height, viewer);
            if (!first.unknown && !second.unknown) {
                EXPECT_EQ(result.rects, first.announced + second.announced);
            }
            EXPECT_EQ(Mismatches(result.bitmap->Pixels(), Reference(frame, viewer)), 0);
        }
    }
}

}  // namespace
}  // namespace torvex
