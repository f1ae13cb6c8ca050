/*
 * Converts whiteboard records between their in-memory form and their wire bytes, and splits long
 * lines and texts into several records. A record is one byte buffer read through offsets, with
 * multi-byte fields in host order until WBToWire swaps a copy; WBFromWire swaps them back and cuts
 * the counts to what arrived. The type byte selects both the field table used for swapping and the
 * length given by WBWireLength, so these two must agree for every type. SplitShape and SplitText
 * produce host-order chunks that share a group key and are ready for WBToWire.
 */
#include "transfer/wb_operation.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torvex {

namespace {

// One field that travels in network order.
struct WireField {
    uint8_t offset;
    uint8_t width;
};

// Each table lists offset and width of the fields to swap; bytes not listed travel as they are. A
// field must end within the length WBWireLength gives for the type: the last one of kResize starts
// at 20, is 2 wide and ends at 22, that record's length.
constexpr WireField kIdOnly[] = {{4, 4}};
constexpr WireField kMove[] = {{4, 4}, {8, 2}, {10, 2}};
constexpr WireField kShapeStyle[] = {{4, 4}, {10, 2}, {12, 4}, {24, 4}, {28, 4}, {32, 2}};
constexpr WireField kTextStyle[] = {{4, 4},  {10, 2}, {12, 4}, {16, 4},
                                    {20, 4}, {24, 4}, {60, 2}, {62, 2}};
constexpr WireField kScale[] = {{4, 4}, {8, 2}, {12, 2}, {14, 2}};
constexpr WireField kResize[] = {{4, 4},  {8, 2},  {10, 2}, {12, 2},
                                 {14, 2}, {16, 2}, {18, 2}, {20, 2}};
constexpr WireField kShape[] = {{4, 4},  {10, 2}, {12, 4}, {24, 4}, {28, 4}, {32, 2},
                                {36, 4}, {40, 2}, {42, 2}, {44, 2}, {46, 2}};
constexpr WireField kText[] = {{4, 4},  {10, 2}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {60, 2},
                               {62, 2}, {64, 2}, {70, 2}, {72, 2}, {74, 2}, {76, 2}, {80, 4}};
constexpr WireField kDefaults[] = {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 2}};

std::span<const WireField> WireFields(uint8_t type) {
    if (IsWBShapeType(type)) {
        return kShape;
    }
    switch (type) {
        case WB_OP_DELETE:
        case WB_OP_TO_FRONT:
        case WB_OP_TO_BACK:
            return kIdOnly;
        case WB_OP_MOVE:
            return kMove;
        case WB_OP_SHAPE_STYLE:
            return kShapeStyle;
        case WB_OP_TEXT_STYLE:
            return kTextStyle;
        case WB_OP_SCALE:
            return kScale;
        case WB_OP_RESIZE:
            return kResize;
        case WB_OP_TEXT:
            return kText;
        case WB_OP_DEFAULTS:
            return kDefaults;
        default:
            return {};
    }
}

// Types up to WB_OP_FLAG_SET are accepted by number, since the clear and flag operations have no
// field table; above that, a type is known by having one.
bool IsKnownType(uint8_t type) {
    return type <= WB_OP_FLAG_SET || !WireFields(type).empty();
}

// 0x1234 becomes 0x3412; the cast drops the bits that the left shift pushes above 16.
uint16_t Swap16(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Turns every network-order field of the record between host and network order; the operation
// is its own inverse on a little-endian host and nothing on a big-endian one.
void SwapFields(WBOperation& op) {
    if constexpr (std::endian::native == std::endian::big) {
        return;
    }
    for (const WireField& field : WireFields(op.Type())) {
        if (field.width == 2) {
            op.SetU16(field.offset, Swap16(op.U16(field.offset)));
        } else {
            op.SetU32(field.offset, Swap32(op.U32(field.offset)));
        }
    }
    // Points follow the header in varying number, so no table can list them. Their count is a
    // single byte and reads the same in either order, which lets this step work in both
    // directions.
    if (IsWBShapeType(op.Type())) {
        std::size_t points =
            std::min<std::size_t>(op.U8(wb_offset::kShapePoints), kWBMaxChunkPoints);
        // Each point is two 16-bit values, so 3 points mean 6 swaps, at header offsets 0 to 10.
        for (std::size_t n = 0; n < 2 * points; ++n) {
            std::size_t at = kWBShapeHeaderBytes + 2 * n;
            op.SetU16(at, Swap16(op.U16(at)));
        }
    }
}

}  // namespace

// Copies the bytes because an offset into the buffer need not be aligned for the type. The result
// is in host order, and the caller must keep offset plus width inside the record, as nothing is
// checked here.
uint16_t WBOperation::U16(std::size_t offset) const {
    uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

uint32_t WBOperation::U32(std::size_t offset) const {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void WBOperation::SetU16(std::size_t offset, uint16_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void WBOperation::SetU32(std::size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

std::vector<WBPoint> WBOperation::Points() const {
    // The count byte can say up to 255, so it is capped before it sizes the reads. Each point
    // takes 4 bytes, x then y: point 2 lies at header + 8 and header + 10.
    std::size_t count = std::min<std::size_t>(U8(wb_offset::kShapePoints), kWBMaxChunkPoints);
    std::vector<WBPoint> points(count);
    for (std::size_t n = 0; n < count; ++n) {
        points[n] = {I16(kWBShapeHeaderBytes + 4 * n), I16(kWBShapeHeaderBytes + 4 * n + 2)};
    }
    return points;
}

// Points beyond one chunk's capacity are dropped, so longer lines must go through SplitShape.
// Bytes behind the new last point keep their old content, but WBWireLength leaves them out.
void WBOperation::SetPoints(std::span<const WBPoint> points) {
    std::size_t count = std::min(points.size(), kWBMaxChunkPoints);
    SetU8(wb_offset::kShapePoints, static_cast<uint8_t>(count));
    for (std::size_t n = 0; n < count; ++n) {
        SetI16(kWBShapeHeaderBytes + 4 * n, points[n].x);
        SetI16(kWBShapeHeaderBytes + 4 * n + 2, points[n].y);
    }
}

// The stored length decides where the text ends, not a terminator, so zero bytes inside it
// survive. The record must be in host order for that length to be right.
std::string WBOperation::Text() const {
    std::size_t length = std::min<std::size_t>(U16(wb_offset::kTextLength), kWBMaxChunkText);
    return std::string(reinterpret_cast<const char*>(bytes.data() + kWBTextHeaderBytes), length);
}

void WBOperation::SetText(std::string_view text) {
    std::size_t length = std::min(text.size(), kWBMaxChunkText);
    SetU16(wb_offset::kTextLength, static_cast<uint16_t>(length));
    std::memcpy(bytes.data() + kWBTextHeaderBytes, text.data(), length);
}

std::string WBOperation::FontFace() const {
    const char* face = reinterpret_cast<const char*>(bytes.data() + wb_offset::kTextFontFace);
    // A name that fills the whole field has no terminating zero, so the search is bounded by the
    // field's width.
    return std::string(face, strnlen(face, kWBFontFaceBytes));
}

void WBOperation::SetFontFace(std::string_view face) {
    uint8_t* field = bytes.data() + wb_offset::kTextFontFace;
    // Zeroing first ends a shorter name properly and removes the rest of a longer one stored
    // before; a name too long is cut at the field's width.
    std::memset(field, 0, kWBFontFaceBytes);
    std::memcpy(field, face.data(), std::min(face.size(), kWBFontFaceBytes));
}

// Relies on all shape types being numbered in one unbroken run; a type placed between these two
// ends is swapped and measured as a shape with points.
bool IsWBShapeType(uint8_t type) {
    return type >= WB_OP_FREEHAND && type <= WB_OP_TOP_ARROW;
}

// The range alone could admit unassigned numbers, so the type must also have a field table.
bool NamesWBShape(uint8_t type) {
    return type >= WB_OP_DELETE && type <= WB_OP_RESIZE && IsKnownType(type);
}

// Text records keep the same information at other offsets than shape records. This and the four
// functions below choose by type, and anything that is not text gets the shape offset, so they
// suit only shape and text records.
std::size_t WBGroupKeyOffset(const WBOperation& op) {
    return op.Type() == WB_OP_TEXT ? wb_offset::kTextGroupKey : wb_offset::kShapeGroupKey;
}

std::size_t WBPositionOffset(const WBOperation& op) {
    return op.Type() == WB_OP_TEXT ? wb_offset::kTextLeft : wb_offset::kShapeLeft;
}

std::size_t WBSizeOffset(const WBOperation& op) {
    return op.Type() == WB_OP_TEXT ? wb_offset::kTextWidth : wb_offset::kShapeWidth;
}

uint8_t WBChunkCount(const WBOperation& op) {
    return op.U8(op.Type() == WB_OP_TEXT ? wb_offset::kTextChunkCount
                                         : wb_offset::kShapeChunkCount);
}

uint8_t WBChunkIndex(const WBOperation& op) {
    return op.U8(op.Type() == WB_OP_TEXT ? wb_offset::kTextChunkIndex
                                         : wb_offset::kShapeChunkIndex);
}

// Expects host order, because the text length is a two-byte field. Counts are capped as in
// SwapFields, so a shape with 3 points measures its header plus 12 bytes. An unknown type has no
// length, which WBToWire turns into an empty result.
std::optional<std::size_t> WBWireLength(const WBOperation& op) {
    uint8_t type = op.Type();
    if (IsWBShapeType(type)) {
        std::size_t points =
            std::min<std::size_t>(op.U8(wb_offset::kShapePoints), kWBMaxChunkPoints);
        return kWBShapeHeaderBytes + 4 * points;
    }
    switch (type) {
        case WB_OP_CLEAR:
        case WB_OP_FLAG_CLEAR:
        case WB_OP_FLAG_SET:
        case WB_OP_DELETE:
        case WB_OP_TO_FRONT:
        case WB_OP_TO_BACK:
            return 8;
        case WB_OP_MOVE:
            return 12;
        case WB_OP_SHAPE_STYLE:
            return 36;
        case WB_OP_TEXT_STYLE:
            return 68;
        case WB_OP_SCALE:
            return 16;
        case WB_OP_RESIZE:
            return 22;
        case WB_OP_TEXT:
            return kWBTextHeaderBytes +
                   std::min<std::size_t>(op.U16(wb_offset::kTextLength), kWBMaxChunkText);
        case WB_OP_DEFAULTS:
            return 24;
        default:
            return std::nullopt;
    }
}

std::vector<uint8_t> WBToWire(const WBOperation& op) {
    std::optional<std::size_t> length = WBWireLength(op);
    if (!length) {
        return {};
    }
    // The length is taken before the swap: on a little-endian host a text length of 5 would
    // afterwards read as 1280. Swapping a copy leaves the caller's record in host order.
    WBOperation wire = op;
    SwapFields(wire);
    return std::vector<uint8_t>(wire.bytes.begin(), wire.bytes.begin() + *length);
}

WBOperation WBFromWire(std::span<const uint8_t> bytes) {
    WBOperation op;
    // Bytes beyond the largest record are ignored.
    std::size_t received = std::min(bytes.size(), kWBOpMaxBytes);
    std::copy_n(bytes.begin(), received, op.bytes.begin());
    uint8_t type = op.Type();
    // Types outside this range are returned without any swapping or count checks.
    if (type < WB_OP_DELETE || type > WB_OP_DEFAULTS) {
        return op;
    }
    // The counts are trusted only as far as the bytes that came.
    if (IsWBShapeType(type)) {
        // The comparison keeps the unsigned subtraction from wrapping on a short record. With 10
        // bytes after the header and a count of 5, only 2 whole points fit, so the count becomes 2
        // before the points are swapped.
        std::size_t fit = received > kWBShapeHeaderBytes ? (received - kWBShapeHeaderBytes) / 4 : 0;
        std::size_t points =
            std::min({std::size_t{op.U8(wb_offset::kShapePoints)}, fit, kWBMaxChunkPoints});
        op.SetU8(wb_offset::kShapePoints, static_cast<uint8_t>(points));
    }
    SwapFields(op);
    // Unlike the one-byte point count, the text length spans two bytes and can be compared only
    // after the swap. A claimed 20 with 7 bytes received becomes 7.
    if (type == WB_OP_TEXT) {
        std::size_t fit = received > kWBTextHeaderBytes ? received - kWBTextHeaderBytes : 0;
        std::size_t length =
            std::min({std::size_t{op.U16(wb_offset::kTextLength)}, fit, kWBMaxChunkText});
        op.SetU16(wb_offset::kTextLength, static_cast<uint16_t>(length));
    }
    return op;
}

namespace wb_detail {

// Rounds up: 25 items at 10 per chunk give 3 chunks, and no items give 0.
std::size_t ChunkCount(std::size_t items, std::size_t per_chunk) {
    return (items + per_chunk - 1) / per_chunk;
}

// The first chunk keeps the prototype's id and each later one takes the next of later_ids, so
// exactly one id fewer than there are chunks is required. Any mismatch, or an empty line, yields
// no chunks at all.
std::vector<WBOperation> SplitShape(const WBOperation& prototype, std::span<const WBPoint> points,
                                    std::span<const uint32_t> later_ids) {
    std::size_t count = ChunkCount(points.size(), kWBMaxChunkPoints);
    // The chunk count travels in one byte; a longer line cannot be shared.
    if (count == 0 || count > 255 || later_ids.size() != count - 1) {
        return {};
    }
    std::vector<WBOperation> chunks;
    for (std::size_t index = 0; index < count; ++index) {
        WBOperation chunk = prototype;
        if (index > 0) {
            chunk.SetU32(wb_offset::kId, later_ids[index - 1]);
        }
        chunk.SetU8(wb_offset::kShapeChunkCount, static_cast<uint8_t>(count));
        chunk.SetU8(wb_offset::kShapeChunkIndex, static_cast<uint8_t>(index));
        // Every chunk, the first included, carries the first chunk's id as its group key, which
        // ties the pieces together; the index gives their order.
        chunk.SetU32(wb_offset::kShapeGroupKey, prototype.Id());
        // Chunks do not overlap: the last point of one is not repeated at the start of the next.
        // The final chunk takes whatever remains.
        chunk.SetPoints(
            points.subspan(index * kWBMaxChunkPoints,
                           std::min(kWBMaxChunkPoints, points.size() - index * kWBMaxChunkPoints)));
        chunks.push_back(chunk);
    }
    return chunks;
}

std::vector<WBOperation> SplitText(const WBOperation& prototype, std::string_view text,
                                   std::span<const uint32_t> later_ids) {
    std::size_t count = ChunkCount(text.size(), kWBMaxChunkText);
    if (count == 0 || count > 255 || later_ids.size() != count - 1) {
        return {};
    }
    std::vector<WBOperation> chunks;
    for (std::size_t index = 0; index < count; ++index) {
        WBOperation chunk = prototype;
        if (index > 0) {
            chunk.SetU32(wb_offset::kId, later_ids[index - 1]);
            // Only the first chunk keeps the text's rectangle. The loop clears every 16-bit value
            // from left through height, so it depends on those fields lying next to each other.
            for (std::size_t at = wb_offset::kTextLeft; at <= wb_offset::kTextHeight; at += 2) {
                chunk.SetU16(at, 0);
            }
        }
        chunk.SetU8(wb_offset::kTextChunkCount, static_cast<uint8_t>(count));
        chunk.SetU8(wb_offset::kTextChunkIndex, static_cast<uint8_t>(index));
        chunk.SetU32(wb_offset::kTextGroupKey, prototype.Id());
        // The cut counts bytes, not characters, so the whole text is regained only by joining the
        // chunks in index order. For the last chunk substr stops at the text's end.
        chunk.SetText(text.substr(index * kWBMaxChunkText, kWBMaxChunkText));
        chunks.push_back(chunk);
    }
    return chunks;
}

}  // namespace wb_detail

}  // namespace torvex
