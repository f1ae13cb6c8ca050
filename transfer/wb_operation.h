#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// The kinds of whiteboard operation record. Values outside this list are never sent and are
// ignored when received.
enum WBOpType : uint8_t {
    WB_OP_CLEAR = 0,
    WB_OP_FLAG_CLEAR = 1,
    WB_OP_FLAG_SET = 2,
    WB_OP_DELETE = 10,
    WB_OP_TO_FRONT = 11,
    WB_OP_TO_BACK = 12,
    WB_OP_MOVE = 20,
    WB_OP_SHAPE_STYLE = 21,
    WB_OP_TEXT_STYLE = 22,
    WB_OP_SCALE = 23,
    WB_OP_RESIZE = 24,
    WB_OP_FREEHAND = 30,
    WB_OP_RECT = 31,
    WB_OP_ROUNDRECT = 32,
    WB_OP_LINE = 33,
    WB_OP_ELLIPSE = 34,
    WB_OP_POLYGON = 35,
    WB_OP_BEZIER = 36,
    WB_OP_POLYLINE = 37,
    WB_OP_CLOSED_BEZIER = 38,
    WB_OP_PARALLELOGRAM = 39,
    WB_OP_PENTAGON = 40,
    WB_OP_HEXAGON = 41,
    WB_OP_DIAMOND = 42,
    WB_OP_RIGHT_TRIANGLE = 43,
    WB_OP_CUBE = 44,
    WB_OP_CROSS = 45,
    WB_OP_BEVEL = 46,
    WB_OP_FIVE_STAR = 47,
    WB_OP_TRAPEZOID = 48,
    WB_OP_CORNER = 49,
    WB_OP_QUAD_ARROW = 50,
    WB_OP_LEFT_RIGHT_ARROW = 51,
    WB_OP_TOP_ARROW = 52,
    WB_OP_TEXT = 53,
    WB_OP_DEFAULTS = 54,
};

inline constexpr std::size_t kWBOpMaxBytes = 536;
inline constexpr std::size_t kWBShapeHeaderBytes = 52;
inline constexpr std::size_t kWBTextHeaderBytes = 84;
inline constexpr std::size_t kWBMaxChunkPoints = 115;
inline constexpr std::size_t kWBMaxChunkText = 450;
inline constexpr std::size_t kWBFontFaceBytes = 28;

// Byte offsets of the fields that more than one piece of code reads or writes.
namespace wb_offset {
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kReserved = 1;
inline constexpr std::size_t kId = 4;
// Shape records.
inline constexpr std::size_t kShapePoints = 8;
inline constexpr std::size_t kShapeLineWidth = 9;
inline constexpr std::size_t kShapeLineStyle = 10;
inline constexpr std::size_t kShapeLineColour = 12;
inline constexpr std::size_t kShapeLineEnds = 16;
inline constexpr std::size_t kShapePatternColour = 24;
inline constexpr std::size_t kShapeFillColour = 28;
inline constexpr std::size_t kShapeFillKind = 32;
inline constexpr std::size_t kShapeChunkCount = 34;
inline constexpr std::size_t kShapeChunkIndex = 35;
inline constexpr std::size_t kShapeGroupKey = 36;
inline constexpr std::size_t kShapeLeft = 40;
inline constexpr std::size_t kShapeTop = 42;
inline constexpr std::size_t kShapeWidth = 44;
inline constexpr std::size_t kShapeHeight = 46;
inline constexpr std::size_t kShapeFlipX = 48;
inline constexpr std::size_t kShapeFlipY = 49;
// Text records (the style fields up to 63 are shared with the text style record).
inline constexpr std::size_t kTextLineWidth = 8;
inline constexpr std::size_t kTextLineStyle = 10;
inline constexpr std::size_t kTextLineColour = 12;
inline constexpr std::size_t kTextColour = 16;
inline constexpr std::size_t kTextFillColour = 20;
inline constexpr std::size_t kTextPatternColour = 24;
inline constexpr std::size_t kTextFontFace = 28;
inline constexpr std::size_t kTextFontFlags = 56;
inline constexpr std::size_t kTextLayout = 57;
inline constexpr std::size_t kTextPointSize = 60;
inline constexpr std::size_t kTextFillKind = 62;
inline constexpr std::size_t kTextLength = 64;
inline constexpr std::size_t kTextNoBorder = 66;
inline constexpr std::size_t kTextChunkCount = 67;
inline constexpr std::size_t kTextChunkIndex = 68;
inline constexpr std::size_t kTextLeft = 70;
inline constexpr std::size_t kTextTop = 72;
inline constexpr std::size_t kTextWidth = 74;
inline constexpr std::size_t kTextHeight = 76;
inline constexpr std::size_t kTextGroupKey = 80;
inline constexpr std::size_t kTextBytes = 84;
// Text style record: the no-border flag sits where the text record keeps its length.
inline constexpr std::size_t kTextStyleNoBorder = 64;
// Defaults record.
inline constexpr std::size_t kDefaultsPatternColour = 8;
inline constexpr std::size_t kDefaultsBackColour = 12;
inline constexpr std::size_t kDefaultsFurtherColour = 16;
inline constexpr std::size_t kDefaultsFillKind = 20;
}  // namespace wb_offset

// Font flag bits of text records.
inline constexpr uint8_t kWBFontBold = 8;
inline constexpr uint8_t kWBFontItalic = 4;
inline constexpr uint8_t kWBFontStrikeOut = 2;
inline constexpr uint8_t kWBFontUnderline = 1;

struct WBPoint {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const WBPoint&) const = default;
};

// One whiteboard operation record, kept in host byte order. Fields are read and written by byte
// offset, so that the layouts stay exactly those that the peer reads.
struct WBOperation {
    std::array<uint8_t, kWBOpMaxBytes> bytes{};

    uint8_t Type() const { return bytes[wb_offset::kType]; }
    uint32_t Id() const { return U32(wb_offset::kId); }

    uint8_t U8(std::size_t offset) const { return bytes[offset]; }
    uint16_t U16(std::size_t offset) const;
    int16_t I16(std::size_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(std::size_t offset) const;
    void SetU8(std::size_t offset, uint8_t value) { bytes[offset] = value; }
    void SetU16(std::size_t offset, uint16_t value);
    void SetI16(std::size_t offset, int16_t value) { SetU16(offset, static_cast<uint16_t>(value)); }
    void SetU32(std::size_t offset, uint32_t value);

    // The shape record's points (as many as byte 8 says, at most 115).
    std::vector<WBPoint> Points() const;
    void SetPoints(std::span<const WBPoint> points);
    // The text record's bytes (as many as its length says, at most 450).
    std::string Text() const;
    void SetText(std::string_view text);
    // The font face of a text or text style record: at most 28 bytes, up to the first zero.
    std::string FontFace() const;
    void SetFontFace(std::string_view face);

    bool operator==(const WBOperation&) const = default;
};

bool IsWBShapeType(uint8_t type);
// Whether records of this type carry an id that names a shape the board must hold.
bool NamesWBShape(uint8_t type);
// The offset of the group key, position and size of a creation record (shape or text).
std::size_t WBGroupKeyOffset(const WBOperation& op);
std::size_t WBPositionOffset(const WBOperation& op);
std::size_t WBSizeOffset(const WBOperation& op);
uint8_t WBChunkCount(const WBOperation& op);
uint8_t WBChunkIndex(const WBOperation& op);

// How many bytes of the record go on the wire; none for a type outside the table.
std::optional<std::size_t> WBWireLength(const WBOperation& op);

// The record's wire bytes, network order; empty for a type outside the table.
std::vector<uint8_t> WBToWire(const WBOperation& op);

// A record from received bytes: at most 536 are taken, the fields are brought to host order, and
// a shape's point count and a text's length are cut to what was received and to what one record
// may hold, so that no reader of the record goes past the bytes the peer sent.
WBOperation WBFromWire(std::span<const uint8_t> bytes);

// Splits a shape into records of at most 115 points. The prototype holds the type, the style,
// the id (the shape id), position and size; every chunk gets the counts, the group key and its own
// points; the chunks after the first take ids from next_id in order. No points, no records.
template <typename NextId>
std::vector<WBOperation> WBSplitShape(const WBOperation& prototype, std::span<const WBPoint> points,
                                      NextId&& next_id);
// Splits a text into records of at most 450 bytes likewise; only chunk 0 keeps position and size.
template <typename NextId>
std::vector<WBOperation> WBSplitText(const WBOperation& prototype, std::string_view text,
                                     NextId&& next_id);

namespace wb_detail {
std::vector<WBOperation> SplitShape(const WBOperation& prototype, std::span<const WBPoint> points,
                                    std::span<const uint32_t> later_ids);
std::vector<WBOperation> SplitText(const WBOperation& prototype, std::string_view text,
                                   std::span<const uint32_t> later_ids);
std::size_t ChunkCount(std::size_t items, std::size_t per_chunk);
}  // namespace wb_detail

template <typename NextId>
std::vector<WBOperation> WBSplitShape(const WBOperation& prototype, std::span<const WBPoint> points,
                                      NextId&& next_id) {
    std::vector<uint32_t> later_ids;
    for (std::size_t n = 1; n < wb_detail::ChunkCount(points.size(), kWBMaxChunkPoints); ++n) {
        later_ids.push_back(next_id());
    }
    return wb_detail::SplitShape(prototype, points, later_ids);
}

template <typename NextId>
std::vector<WBOperation> WBSplitText(const WBOperation& prototype, std::string_view text,
                                     NextId&& next_id) {
    std::vector<uint32_t> later_ids;
    for (std::size_t n = 1; n < wb_detail::ChunkCount(text.size(), kWBMaxChunkText); ++n) {
        later_ids.push_back(next_id());
    }
    return wb_detail::SplitText(prototype, text, later_ids);
}

}  // namespace torvex
