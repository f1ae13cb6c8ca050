/*
 * Checks the whiteboard's binary records: their lengths, their byte order on the wire, how long
 * shapes and texts are cut into chunks, and how a collector joins the chunks again. The tests
 * build a record with Op, set its fields by offset, and pass it through WBToWire and WBFromWire,
 * comparing either the raw bytes or the record that comes back. Split tests go further, feeding
 * the received chunks to a WBChunkCollector until it returns the gathered whole. The last tests
 * hand in records whose counts don't fit their bytes or their group.
 */
#include "transfer/wb_operation.h"

#include <gtest/gtest.h>

#include <numeric>

#include "transfer/wb_chunk_collector.h"

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives a record with just its type and id set. The other fields stay zero, which the expected
// bytes below rely on.
WBOperation Op(uint8_t type, uint32_t id) {
    WBOperation op;
    op.SetU8(wb_offset::kType, type);
    op.SetU32(wb_offset::kId, id);
    return op;
}

// Point n is (n, -n), so that a swapped coordinate, a lost sign or a wrong order shows up. The
// negation is done on an unsigned value and wraps; the cast to 16 bits brings it back to -n for
// the small counts used here.
std::vector<WBPoint> Line(std::size_t count) {
    std::vector<WBPoint> points;
    for (std::size_t n = 0; n < count; ++n) {
        points.push_back({static_cast<int16_t>(n), static_cast<int16_t>(-n)});
    }
    return points;
}

TEST(WBOperationTest, MoveGoesOutBigEndianInTwelveBytes) {
    // The id has a 1 in its top byte and 5 below, and must leave as 01 00 00 05. Likewise 10
    // becomes 00 0A and -3, in two's complement, FF FD.
    WBOperation move = Op(WB_OP_MOVE, (1u << 24) | 5);
    move.SetI16(8, 10);
    move.SetI16(10, -3);
    EXPECT_EQ(WBToWire(move), (Bytes{0x14, 0, 0, 0, 0x01, 0, 0, 0x05, 0x00, 0x0A, 0xFF, 0xFD}));
    EXPECT_EQ(WBFromWire(WBToWire(move)), move);
}

TEST(WBOperationTest, EveryTypeHasItsWireLengthAndUnknownTypesNone) {
    struct Case {
        uint8_t type;
        std::optional<std::size_t> length;
    };
    // Shapes are left out here because their length depends on their points; a text without any
    // bytes is its 84-byte header alone. A type with no length must also give an empty wire
    // record, hence the value_or(0) below.
    const Case cases[] = {{WB_OP_CLEAR, 8},   {WB_OP_FLAG_CLEAR, 8},   {WB_OP_FLAG_SET, 8},
                          {WB_OP_DELETE, 8},  {WB_OP_TO_FRONT, 8},     {WB_OP_TO_BACK, 8},
                          {WB_OP_MOVE, 12},   {WB_OP_SHAPE_STYLE, 36}, {WB_OP_TEXT_STYLE, 68},
                          {WB_OP_SCALE, 16},  {WB_OP_RESIZE, 22},      {WB_OP_DEFAULTS, 24},
                          {WB_OP_TEXT, 84},   {3, std::nullopt},       {9, std::nullopt},
                          {25, std::nullopt}, {55, std::nullopt},      {255, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(WBWireLength(Op(c.type, 1)), c.length) << int{c.type};
        EXPECT_EQ(WBToWire(Op(c.type, 1)).size(), c.length.value_or(0)) << int{c.type};
    }
    // The loop steps through the numeric values, so it relies on the shape types being contiguous
    // from freehand to top arrow. Three points of four bytes follow the 52-byte header, 64 in
    // total.
    for (int type = WB_OP_FREEHAND; type <= WB_OP_TOP_ARROW; ++type) {
        WBOperation shape = Op(static_cast<uint8_t>(type), 1);
        shape.SetPoints(Line(3));
        EXPECT_EQ(WBWireLength(shape), 52u + 12u) << type;
    }
    // Ten characters after the 84-byte header make 94.
    WBOperation text = Op(WB_OP_TEXT, 1);
    text.SetText("Typing....");
    EXPECT_EQ(WBWireLength(text), 94u);
}

TEST(WBOperationTest, EveryLayoutComesBackFromTheWireAsItWent) {
    WBOperation style = Op(WB_OP_TEXT_STYLE, 0x01000007);
    style.SetU8(8, 3);
    style.SetU16(10, 4);
    style.SetU32(12, 0x00112233);
    style.SetU32(16, 0x00445566);
    style.SetU32(20, 0x00FFFFFF);
    style.SetU32(24, 0x00ABCDEF);
    style.SetFontFace("Tahoma");
    style.SetU8(56, kWBFontItalic | kWBFontBold);
    style.SetU16(60, 12);
    style.SetU16(62, 37);
    style.SetU8(64, 1);
    Bytes wire = WBToWire(style);
    // A field of the right length could still be swapped the wrong way in both directions and
    // survive the round trip. Looking at the raw bytes of the colour at offset 12 rules that out.
    EXPECT_EQ(Bytes(wire.begin() + 12, wire.begin() + 16), (Bytes{0x00, 0x11, 0x22, 0x33}));
    EXPECT_EQ(WBFromWire(wire), style);

    WBOperation resize = Op(WB_OP_RESIZE, 9);
    // Fills the seven 16-bit fields from offset 8 to 20 with different negative values, -800 to
    // -2000, so that a field that is skipped or swapped with its neighbour can't go unnoticed.
    for (std::size_t at = 8; at < 22; at += 2) {
        resize.SetI16(at, static_cast<int16_t>(-100 * static_cast<int>(at)));
    }
    EXPECT_EQ(WBFromWire(WBToWire(resize)), resize);

    WBOperation defaults = Op(WB_OP_DEFAULTS, 2);
    defaults.SetU32(8, 1);
    defaults.SetU32(12, 0x00FFFFFF);
    defaults.SetU32(16, 3);
    defaults.SetU16(20, 1);
    EXPECT_EQ(WBFromWire(WBToWire(defaults)), defaults);
}

TEST(WBOperationTest, RectangleIsOneSixtyByteRecord) {
    WBOperation rect = Op(WB_OP_RECT, 1);
    rect.SetI16(wb_offset::kShapeLeft, 10);
    rect.SetI16(wb_offset::kShapeTop, 20);
    rect.SetU16(wb_offset::kShapeWidth, 100);
    rect.SetU16(wb_offset::kShapeHeight, 50);
    std::vector<WBPoint> corners{{0, 0}, {100, 50}};
    // The shape fits one chunk, whose group key is the rectangle's own id, 1, and not the 99 the
    // id source would give. Its size is 52 + 2 * 4 = 60 bytes.
    std::vector<WBOperation> chunks = WBSplitShape(rect, corners, [] { return 99u; });
    ASSERT_EQ(chunks.size(), 1u);
    Bytes wire = WBToWire(chunks[0]);
    ASSERT_EQ(wire.size(), 60u);
    EXPECT_EQ(wire[8], 2);                                                        // points
    EXPECT_EQ(wire[34], 1);                                                       // chunk count
    EXPECT_EQ(wire[35], 0);                                                       // chunk index
    EXPECT_EQ(Bytes(wire.begin() + 36, wire.begin() + 40), (Bytes{0, 0, 0, 1}));  // group key
    EXPECT_EQ(Bytes(wire.begin() + 40, wire.begin() + 48), (Bytes{0, 10, 0, 20, 0, 100, 0, 50}));
    EXPECT_EQ(Bytes(wire.begin() + 52, wire.end()), (Bytes{0, 0, 0, 0, 0, 100, 0, 50}));
}

// A full chunk holds 52 + 115 * 4 = 512 bytes. So 116 points leave one point for a second record
// of 56 bytes, and 300 split into 115, 115 and 70, the last taking 52 + 280 = 332. No points give
// no chunks.
TEST(WBOperationTest, ShapesSplitAtOneHundredFifteenPointsAndGatherAgain) {
    struct Case {
        std::size_t points;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {1, {56}}, {115, {512}}, {116, {512, 56}}, {300, {512, 512, 332}}, {0, {}}};
    for (const Case& c : cases) {
        uint32_t counter = 7;
        WBOperation prototype = Op(WB_OP_FREEHAND, 7);
        std::vector<WBPoint> line = Line(c.points);
        std::vector<WBOperation> chunks = WBSplitShape(prototype, line, [&] { return ++counter; });
        ASSERT_EQ(chunks.size(), c.lengths.size()) << c.points;
        WBChunkCollector collector;
        std::optional<WBGathered> whole;
        // Delivered last chunk first, so that the collector has to order them.
        for (std::size_t n = chunks.size(); n-- > 0;) {
            Bytes wire = WBToWire(chunks[n]);
            EXPECT_EQ(wire.size(), c.lengths[n]);
            WBOperation received = WBFromWire(wire);
            // The first chunk keeps the prototype's id, 7, and the later ones draw 8 and 9 from
            // the counter. The first id doubles as the group key of them all.
            EXPECT_EQ(received.Id(), 7u + n);
            EXPECT_EQ(WBChunkIndex(received), n);
            EXPECT_EQ(WBChunkCount(received), chunks.size());
            EXPECT_EQ(received.U32(wb_offset::kShapeGroupKey), 7u);
            // Checked before each Add, so the group may become whole with the last delivered chunk
            // and no sooner.
            EXPECT_FALSE(whole.has_value());
            whole = collector.Add(received);
        }
        if (c.points > 0) {
            ASSERT_TRUE(whole.has_value());
            EXPECT_EQ(whole->points, line);
            // Chunk 0 arrived last but must stand first in the gathered list.
            EXPECT_EQ(whole->chunks.front().Id(), 7u);
            EXPECT_EQ(collector.PendingGroups(), 0u);
        }
    }
}

TEST(WBOperationTest, TextsSplitAtFourHundredFiftyBytesAndOnlyChunkZeroKeepsItsBox) {
    const std::size_t lengths[] = {450, 451, 1000};
    for (std::size_t length : lengths) {
        std::string text(length, 'a');
        // The values run up from 'A' and wrap, so even the shortest text here holds all 256 byte
        // values, zero included. A split or join that stopped at a terminator would lose the rest.
        std::iota(text.begin(), text.end(), 'A');
        WBOperation prototype = Op(WB_OP_TEXT, 3);
        prototype.SetI16(wb_offset::kTextLeft, 5);
        prototype.SetU16(wb_offset::kTextWidth, 80);
        uint32_t counter = 3;
        std::vector<WBOperation> chunks = WBSplitText(prototype, text, [&] { return ++counter; });
        // Rounds up: 450 gives one chunk, 451 two and 1000 three. The first is full in each case,
        // 84 + 450 = 534 bytes.
        ASSERT_EQ(chunks.size(), (length + 449) / 450);
        EXPECT_EQ(WBToWire(chunks[0]).size(), 534u);
        WBChunkCollector collector;
        std::optional<WBGathered> whole;
        for (const WBOperation& chunk : chunks) {
            WBOperation received = WBFromWire(WBToWire(chunk));
            // Later chunks carry zero for the left edge, so a reader must take the box from chunk
            // 0.
            EXPECT_EQ(received.I16(wb_offset::kTextLeft), WBChunkIndex(chunk) == 0 ? 5 : 0);
            whole = collector.Add(received);
        }
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->text, text);
    }
    EXPECT_TRUE(WBSplitText(Op(WB_OP_TEXT, 3), "", [] { return 4u; }).empty());
}

TEST(WBOperationTest, FromTheWireCountsAreCutToTheBytesReceived) {
    // A shape that claims 200 points but brings three.
    Bytes shape(52 + 12, 0);
    // The 12 bytes after the header have room for three points, so a claim of 200 is cut to 3,
    // while the claim of 2 further down is lower than that and stands.
    shape[0] = WB_OP_POLYLINE;
    shape[8] = 200;
    EXPECT_EQ(WBFromWire(shape).U8(wb_offset::kShapePoints), 3);
    shape[8] = 2;
    EXPECT_EQ(WBFromWire(shape).U8(wb_offset::kShapePoints), 2);
    // Shorter than the 52-byte shape header, so there is no room for points at all; a plain
    // subtraction of the header from the length would go below zero here.
    Bytes header_only(20, 0);
    header_only[0] = WB_OP_RECT;
    header_only[8] = 115;
    EXPECT_EQ(WBFromWire(header_only).U8(wb_offset::kShapePoints), 0);

    // A text that claims 0xFFFF bytes but brings five; and one that claims more than a record.
    Bytes text(84 + 5, 'x');
    text[0] = WB_OP_TEXT;
    text[64] = 0xFF;
    text[65] = 0xFF;
    EXPECT_EQ(WBFromWire(text).Text(), "xxxxx");
    // Now 516 bytes follow the header, more than the 450 one record may carry, so the record's own
    // limit decides rather than the bytes received.
    text.resize(600, 'y');
    EXPECT_EQ(WBFromWire(text).Text().size(), 450u);

    // A face that fills its 28 bytes arrives without a terminator.
    Bytes style(68, 0);
    style[0] = WB_OP_TEXT_STYLE;
    // The face takes bytes 28 to 55 and the flags byte comes right behind it. Reading past the
    // field would add the 0x08 to the name.
    std::fill(style.begin() + 28, style.begin() + 56, 'F');
    style[56] = 0x08;
    EXPECT_EQ(WBFromWire(style).FontFace(), std::string(28, 'F'));

    // Types outside 10-54 are left as they came.
    Bytes flag{WB_OP_FLAG_SET, 0, 0, 0, 1, 2, 3, 4};
    WBOperation kept = WBFromWire(flag);
    // The bytes are compared in the order received: the id's 1, 2, 3, 4 must not be swapped for
    // this type.
    EXPECT_EQ(Bytes(kept.bytes.begin(), kept.bytes.begin() + 8), flag);
}

// The chunk claims to be index 0 of a group of two under key 5, so one more chunk, index 1, would
// be needed to complete it.
TEST(WBOperationTest, CollectorDropsContradictingChunksAndBoundsPendingGroups) {
    WBOperation chunk = Op(WB_OP_FREEHAND, 5);
    chunk.SetPoints(Line(1));
    chunk.SetU8(wb_offset::kShapeChunkCount, 2);
    chunk.SetU32(wb_offset::kShapeGroupKey, 5);
    WBChunkCollector collector;
    EXPECT_FALSE(collector.Add(chunk));
    EXPECT_FALSE(collector.Add(chunk)) << "a repeated index does not complete the group";
    // With a count of two the valid indexes are 0 and 1, so index 2 contradicts its own record.
    // Dropping it must leave the group already waiting in place, which the count of one confirms.
    WBOperation outside = chunk;
    outside.SetU8(wb_offset::kShapeChunkIndex, 2);
    EXPECT_FALSE(collector.Add(outside));
    EXPECT_EQ(collector.PendingGroups(), 1u);

    // Starts twice as many incomplete groups as the collector may hold, each under a new key. None
    // can complete, so without a bound the pending groups would grow with each key a peer makes
    // up.
    for (uint32_t key = 100; key < 100 + 2 * WBChunkCollector::kMaxPendingGroups; ++key) {
        chunk.SetU32(wb_offset::kShapeGroupKey, key);
        collector.Add(chunk);
    }
    EXPECT_EQ(collector.PendingGroups(), WBChunkCollector::kMaxPendingGroups);
}

}  // namespace
}  // namespace torvex
