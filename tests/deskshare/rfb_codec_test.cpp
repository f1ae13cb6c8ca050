#include <gtest/gtest.h>

#include <string>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/rfb_codec.h"
#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(RfbCodecTest, ProtocolVersions) {
    EXPECT_EQ(RfbCodec::FormatVersion(3, 3), "RFB 003.003\n");
    struct Case {
        const char* text;
        bool ok;
        int major;
        int minor;
    };
    const Case cases[] = {{"RFB 003.003\n", true, 3, 3}, {"RFB 003.008\n", true, 3, 8},
                          {"RFB 004.001\n", true, 4, 1}, {"RFB 003.00x\n", false, 0, 0},
                          {"RFB 003.003 ", false, 0, 0}, {"XYZ 003.003\n", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int major = 0;
        int minor = 0;
        EXPECT_EQ(RfbCodec::ParseVersion(Bytes(c.text), major, minor), c.ok);
        if (c.ok) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
    }
    int major = 0;
    int minor = 0;
    RfbCodec::ViewerVersion(3, 2, major, minor);
    EXPECT_EQ(minor, 2);
    RfbCodec::ViewerVersion(3, 8, major, minor);
    EXPECT_EQ(minor, 3);
    RfbCodec::ViewerVersion(4, 0, major, minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 3);
}

TEST(RfbCodecTest, ServerInitAndDesktopName) {
    ServerInit init{1280, 1024, PixelFormat::TrueColour32(), "desk"};
    const auto bytes = RfbCodec::EncodeServerInit(init);
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(GetU16(bytes.data()), 1280);
    EXPECT_EQ(GetU16(bytes.data() + 8), 255);  // red maximum, big-endian
    DSMemoryInStream in(bytes);
    ServerInit back;
    ASSERT_TRUE(RfbCodec::ReadServerInit(in, back));
    EXPECT_EQ(back.format, init.format);
    EXPECT_EQ(back.name, "desk");

    auto huge = bytes;
    PutU32(huge.data() + 20, 0x7FFFFFFF);
    DSMemoryInStream hostile(huge);
    EXPECT_FALSE(RfbCodec::ReadServerInit(hostile, back));

    EXPECT_EQ(RfbCodec::DesktopName("WORKSTATION-NUMBER-7"), "workstation-num");
    EXPECT_EQ(RfbCodec::DesktopName(""), "torvexviewer");
}

TEST(RfbCodecTest, EveryClientMessageRoundTrips) {
    const ClientMessage messages[] = {
        SetPixelFormatMessage{PixelFormat{16, 16, 0, 1, 31, 63, 31, 11, 5, 0}},
        SetEncodingsMessage{{7, 5, 0, -250, -224}},
        UpdateRequestMessage{true, DSRect{10, 20, 110, 70}},
        KeyEventMessage{true, 0xFF0D},
        PointerEventMessage{0x09, 300, 200},
        ClientCutTextMessage{"line\nnext"},
    };
    const std::size_t sizes[] = {20, 24, 10, 8, 6, 17};
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        SCOPED_TRACE(i);
        const auto bytes = RfbCodec::EncodeClientMessage(messages[i]);
        EXPECT_EQ(bytes.size(), sizes[i]);
        DSMemoryInStream in(bytes);
        ClientMessage back;
        ASSERT_TRUE(RfbCodec::ReadClientMessage(in, back));
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(back.index(), messages[i].index());
        EXPECT_EQ(RfbCodec::EncodeClientMessage(back), bytes);
    }
}

TEST(RfbCodecTest, MessagesThatEndTheConnection) {
    std::vector<uint8_t> long_cut(8, 0);
    long_cut[0] = RFB_CLIENT_CUT_TEXT;
    PutU32(long_cut.data() + 4, RfbCodec::kMaxCutText + 1);
    const std::vector<std::vector<uint8_t>> cases = {
        {RFB_FIX_COLOUR_MAP_ENTRIES, 0, 0, 0, 0, 0},
        {7},
        {255},
        {RFB_KEY_EVENT, 1, 0},  // cut short
        long_cut,
    };
    for (const auto& bytes : cases) {
        DSMemoryInStream in(bytes);
        ClientMessage message;
        EXPECT_FALSE(RfbCodec::ReadClientMessage(in, message));
    }
}

TEST(RfbCodecTest, SetEncodingsRules) {
    auto any = [](int32_t) { return true; };
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        int32_t encoding;
        int compress;
        bool pointer_pos;
    };
    const Case cases[] = {
        {"empty list", {}, ENC_RAW, 6, false},
        {"first usable wins", {7, 5, 0}, ENC_TIGHT, 6, false},
        {"unknown numbers are skipped", {3, 9, 1, 5}, ENC_HEXTILE, 6, false},
        {"later level overrides", {-250, -253}, ENC_RAW, 3, false},
        {"pointer without cursor", {-232, 0}, ENC_RAW, 6, false},
        {"pointer with a cursor", {-232, -239}, ENC_RAW, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodingChoice choice = RfbCodec::ChooseEncodings(c.list, any);
        EXPECT_EQ(choice.encoding, c.encoding);
        EXPECT_EQ(choice.compress_level, c.compress);
        EXPECT_EQ(choice.pointer_pos, c.pointer_pos);
    }
    const int32_t full[] = {1, -240, -224, -30, 8};
    const EncodingChoice choice = RfbCodec::ChooseEncodings(full, any);
    EXPECT_TRUE(choice.copy_rect);
    EXPECT_TRUE(choice.x_cursor);
    EXPECT_FALSE(choice.rich_cursor);
    EXPECT_TRUE(choice.last_rect);
    EXPECT_EQ(choice.quality_level, 2);
    EXPECT_EQ(choice.encoding, ENC_ZLIBHEX);

    // An encoding that cannot be set up lets the next one in.
    std::vector<int32_t> tried;
    const int32_t list[] = {7, 5};
    const EncodingChoice fallback = RfbCodec::ChooseEncodings(list, [&](int32_t n) {
        tried.push_back(n);
        return n != ENC_TIGHT;
    });
    EXPECT_EQ(fallback.encoding, ENC_HEXTILE);
    EXPECT_EQ(tried, (std::vector<int32_t>{7, 5}));
}

TEST(RfbCodecTest, ServerMessages) {
    EXPECT_EQ(RfbCodec::EncodeUpdateHeader(65535), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    const auto copy = RfbCodec::EncodeCopyRect(DSRect{1, 2, 11, 22}, 300, 400);
    ASSERT_EQ(copy.size(), 16u);
    EXPECT_EQ(GetS32(copy.data() + 8), ENC_COPYRECT);
    EXPECT_EQ(GetU16(copy.data() + 14), 400);
    EXPECT_EQ(GetS32(RfbCodec::EncodeLastRect().data() + 8), ENC_LAST_RECT);
    EXPECT_EQ(GetU16(RfbCodec::EncodePointerPos(5, 6).data() + 2), 6);

    const auto map = RfbCodec::EncodeColourMap({{255, 128, 1}});
    EXPECT_EQ(map, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 255, 0, 128, 0, 1, 0}));

    const auto cut = RfbCodec::EncodeServerCutText("hi");
    DSMemoryInStream in(std::span<const uint8_t>(cut).subspan(1));
    std::string text;
    ASSERT_TRUE(RfbCodec::ReadServerCutText(in, text));
    EXPECT_EQ(text, "hi");

    std::vector<uint8_t> unknown = {0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 9};
    DSMemoryInStream skip(unknown);
    ASSERT_TRUE(RfbCodec::SkipServerMessage(skip));
    EXPECT_EQ(skip.Remaining(), 1u);
}

TEST(RfbCodecTest, CutTextLineEnds) {
    EXPECT_EQ(RfbCodec::StripCarriageReturns("a\r\nb\rc"), "a\nbc");
    EXPECT_EQ(RfbCodec::ExpandLineFeeds("a\nb\n"), "a\r\nb\r\n");
}

}  // namespace
}  // namespace torvex
