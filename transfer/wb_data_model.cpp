/*
 * Keeps the drawing in step with a list of the wire records that describe it, and sends the peer a
 * record for each shared change. A local edit runs through an override that changes the shape
 * through the base class and the stored record under lock_, and then calls SendOp. The list runs
 * from the back of the drawing to the front. While applying_ is set, edits still update the list
 * but SendOp sends nothing, which keeps two boards from echoing each other. Init must come before
 * the first id is given out.
 */
#include "transfer/wb_data_model.h"

#include <algorithm>
#include <fstream>
#include <mutex>

namespace torvex {

namespace {

constexpr uint32_t kAllPeers = 0xFFFFFFFFu;
constexpr char kNewTextCaption[] = "Typing....";
constexpr int32_t kNewTextPointSize = 18;

// How the whiteboard shares one kit kind.
struct KindRule {
    uint32_t kit_type;
    uint8_t op_type;
    bool own_points;  // else the two corners (0, 0) and (w, h)
    bool line_ends;
    bool fill;
};

// Searched from the top in both directions, so where two rows share a record type the first
// decides the kit kind made on receipt: a kWBKitPolygon2 shape arrives as kWBKitPolygon.
constexpr KindRule kKindRules[] = {
    {kWBKitEllipse, WB_OP_ELLIPSE, false, false, true},
    {kWBKitLine, WB_OP_LINE, true, true, false},
    {kWBKitPolygon, WB_OP_POLYGON, true, false, true},
    {kWBKitPolygon2, WB_OP_POLYGON, true, false, true},
    {kWBKitBezier, WB_OP_BEZIER, true, true, false},
    {kWBKitClosedBezier, WB_OP_CLOSED_BEZIER, true, false, true},
    {kWBKitRect, WB_OP_RECT, false, false, true},
    {kWBKitFreehand, WB_OP_FREEHAND, true, false, false},
    {kWBKitRoundRect, WB_OP_ROUNDRECT, false, false, true},
    {kWBKitDiamond, WB_OP_DIAMOND, false, false, true},
    {kWBKitTrapezoid, WB_OP_TRAPEZOID, false, false, true},
    {kWBKitParallelogram, WB_OP_PARALLELOGRAM, false, false, true},
    {kWBKitRightTriangle, WB_OP_RIGHT_TRIANGLE, false, false, true},
    {kWBKitHexagon, WB_OP_HEXAGON, false, false, true},
    {kWBKitCross, WB_OP_CROSS, false, false, true},
    {kWBKitPentagon, WB_OP_PENTAGON, false, false, true},
    {kWBKitCube, WB_OP_CUBE, false, false, true},
    {kWBKitBevel, WB_OP_BEVEL, false, false, true},
    {kWBKitCorner, WB_OP_CORNER, false, false, true},
    {kWBKitTopArrow, WB_OP_TOP_ARROW, false, false, true},
    {kWBKitLeftRightArrow, WB_OP_LEFT_RIGHT_ARROW, false, false, true},
    {kWBKitQuadArrow, WB_OP_QUAD_ARROW, false, false, true},
    {kWBKitFiveStar, WB_OP_FIVE_STAR, false, false, true},
};

// The line-end properties in the order of the record's six line-end bytes.
constexpr uint32_t kLineEndProperties[] = {kWBPropLineEnd1052, kWBPropLineEnd1054,
                                           kWBPropLineEnd1056, kWBPropLineEnd1053,
                                           kWBPropLineEnd1055, kWBPropLineEnd1057};

// Null for a kind that has no row; OnShapeAdded then keeps such a shape on this board only.
const KindRule* RuleFor(uint32_t kit_type) {
    for (const KindRule& rule : kKindRules) {
        if (rule.kit_type == kit_type) {
            return &rule;
        }
    }
    return nullptr;
}

bool IsCreation(const WBOperation& op) {
    return IsWBShapeType(op.Type()) || op.Type() == WB_OP_TEXT;
}

// Whether the record is one of the records that created the shape with this id.
bool BelongsTo(const WBOperation& op, uint32_t id) {
    // The group key catches later chunks that have ids of their own: a chunk with id 8 and group
    // key 7 belongs to shape 7.
    return op.Id() == id || (IsCreation(op) && op.U32(WBGroupKeyOffset(op)) == id);
}

// A record holds a coordinate in 16 bits: the low 16 of the exact value, worked out in 64 bits
// because a board file may hold any edges.
int16_t Cut(int64_t value) {
    // For example 70000 becomes 4464, which is 70000 less 65536.
    return static_cast<int16_t>(value);
}

// The extent from low to high as a record holds it: 16 bits of the exact difference.
uint16_t Extent(int32_t low, int32_t high) {
    // Edges in reverse order survive this: from 50 to 20 the difference -30 is written as 65506,
    // which a signed 16-bit read turns back into -30.
    return static_cast<uint16_t>(int64_t{high} - low);
}

// Bold means a weight of exactly 700, the same test as in ApplyToText; a weight of 600 travels as
// not bold and becomes 400 on the other board.
uint8_t FontFlags(const WBShape& shape) {
    uint8_t flags = 0;
    if (shape.Number(kWBPropFontWeight, 400) == 700) {
        flags |= kWBFontBold;
    }
    if (shape.Number(kWBPropItalic) != 0) {
        flags |= kWBFontItalic;
    }
    if (shape.Number(kWBPropStrikeOut) != 0) {
        flags |= kWBFontStrikeOut;
    }
    if (shape.Number(kWBPropUnderline) != 0) {
        flags |= kWBFontUnderline;
    }
    return flags;
}

void SetFlag(WBOperation& op, uint8_t flag, bool on) {
    uint8_t flags = op.U8(wb_offset::kTextFontFlags);
    op.SetU8(wb_offset::kTextFontFlags, on ? flags | flag : flags & ~flag);
}

// A value of another type counts as 0, where std::get would throw.
int32_t NumberOf(const WBPropertyValue& value) {
    const int32_t* number = std::get_if<int32_t>(&value);
    return number ? *number : 0;
}

std::string TextOf(const WBPropertyValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// Writes a property into a stored text record; false for properties it does not carry.
bool ApplyToText(WBOperation& op, uint32_t property, const WBPropertyValue& value) {
    // The casts below keep the low bits that a field has room for: a line width of 300 is stored
    // as 44.
    auto number = NumberOf(value);
    switch (property) {
        case kWBPropTextLayout1:
        case kWBPropTextLayout2:
        case kWBPropTextLayout3:
            // Relies on the three layout properties being numbered in a row, so that the
            // difference is the byte's place, 0 to 2.
            op.SetU8(wb_offset::kTextLayout + (property - kWBPropTextLayout1),
                     static_cast<uint8_t>(number));
            return true;
        case kWBPropLineWidth:
            op.SetU8(wb_offset::kTextLineWidth, static_cast<uint8_t>(number));
            return true;
        case kWBPropLineColour:
            op.SetU32(wb_offset::kTextLineColour, static_cast<uint32_t>(number));
            return true;
        case kWBPropLineStyle:
            op.SetU16(wb_offset::kTextLineStyle, static_cast<uint16_t>(number));
            return true;
        case kWBPropFontFace:
            op.SetFontFace(TextOf(value));
            return true;
        case kWBPropPointSize:
            op.SetU16(wb_offset::kTextPointSize, static_cast<uint16_t>(number));
            return true;
        case kWBPropTextColour:
            op.SetU32(wb_offset::kTextColour, static_cast<uint32_t>(number));
            return true;
        // The flags follow the value, never a toggle, so that both boards agree however often
        // a style is set.
        case kWBPropFontWeight:
            SetFlag(op, kWBFontBold, number == 700);
            return true;
        case kWBPropItalic:
            SetFlag(op, kWBFontItalic, number != 0);
            return true;
        case kWBPropUnderline:
            SetFlag(op, kWBFontUnderline, number != 0);
            return true;
        case kWBPropStrikeOut:
            SetFlag(op, kWBFontStrikeOut, number != 0);
            return true;
        case kWBPropFillColour:
            op.SetU32(wb_offset::kTextFillColour, static_cast<uint32_t>(number));
            return true;
        case kWBPropFillKind:
            op.SetU16(wb_offset::kTextFillKind, static_cast<uint16_t>(number));
            return true;
        case kWBPropPatternColour:
            op.SetU32(wb_offset::kTextPatternColour, static_cast<uint32_t>(number));
            return true;
        case kWBPropNoBorder:
            op.SetU8(wb_offset::kTextNoBorder, static_cast<uint8_t>(number));
            return true;
        default:
            return false;
    }
}

// Does for shape records what ApplyToText does for texts. It does not ask the kind's rule, so a
// fill colour set on a line is recorded as well; text properties such as the point size change
// nothing and give false.
bool ApplyToShape(WBOperation& op, uint32_t property, const WBPropertyValue& value) {
    auto number = NumberOf(value);
    for (std::size_t n = 0; n < std::size(kLineEndProperties); ++n) {
        if (kLineEndProperties[n] == property) {
            op.SetU8(wb_offset::kShapeLineEnds + n, static_cast<uint8_t>(number));
            return true;
        }
    }
    switch (property) {
        case kWBPropLineWidth:
            op.SetU8(wb_offset::kShapeLineWidth, static_cast<uint8_t>(number));
            return true;
        case kWBPropLineColour:
            op.SetU32(wb_offset::kShapeLineColour, static_cast<uint32_t>(number));
            return true;
        case kWBPropLineStyle:
            op.SetU16(wb_offset::kShapeLineStyle, static_cast<uint16_t>(number));
            return true;
        case kWBPropFillColour:
            op.SetU32(wb_offset::kShapeFillColour, static_cast<uint32_t>(number));
            return true;
        case kWBPropFillKind:
            op.SetU16(wb_offset::kShapeFillKind, static_cast<uint16_t>(number));
            return true;
        case kWBPropPatternColour:
            op.SetU32(wb_offset::kShapePatternColour, static_cast<uint32_t>(number));
            return true;
        default:
            return false;
    }
}

// Says which properties lead to a style record. Several tests cover a run of numbers, so a
// property constant added inside such a run is sent without a change here.
bool SendsStyle(uint32_t property) {
    return (property >= kWBPropTextLayout1 && property <= kWBPropTextLayout3) ||
           (property >= kWBPropLineWidth && property <= kWBPropLineStyle) ||
           property == kWBPropFontFace || property == kWBPropPointSize ||
           (property >= kWBPropTextColour && property <= kWBPropFillColour) ||
           property == kWBPropFillKind || property == kWBPropPatternColour ||
           (property >= kWBPropLineEnd1052 && property <= kWBPropNoBorder);
}

// Builds the style record from the creation record, so it carries the whole style and not just the
// changed property. Most fields are copied to the same offsets, which lets WBBoard read both
// record types alike.
WBOperation StyleRecord(const WBOperation& stored) {
    WBOperation style;
    if (stored.Type() == WB_OP_TEXT) {
        style.SetU8(wb_offset::kType, WB_OP_TEXT_STYLE);
        std::copy(stored.bytes.begin() + 1, stored.bytes.begin() + 64, style.bytes.begin() + 1);
        style.SetU8(wb_offset::kTextStyleNoBorder, stored.U8(wb_offset::kTextNoBorder));
    } else {
        style.SetU8(wb_offset::kType, WB_OP_SHAPE_STYLE);
        std::copy(stored.bytes.begin() + 1, stored.bytes.begin() + 8, style.bytes.begin() + 1);
        // The line width is the one field that moves, to byte 8, where WBBoard::ShapeStyle reads
        // it. Bytes 8 and 9 are therefore left out of the two copies.
        style.SetU8(8, stored.U8(wb_offset::kShapeLineWidth));
        std::copy(stored.bytes.begin() + 10, stored.bytes.begin() + 34, style.bytes.begin() + 10);
    }
    return style;
}

}  // namespace

// The copy gets the stored records and the same owner and view, but an empty awaited_ and a lock
// of its own. The counter comes along too, so both go on numbering from the same id.
WBDataModel::WBDataModel(const WBDataModel& other)
    : WBDiagram(other),
      owner_(other.owner_),
      view_(other.view_),
      reserved_(other.reserved_),
      sender_number_(other.sender_number_),
      counter_(other.counter_),
      applying_(other.applying_),
      default_line_width_(other.default_line_width_),
      default_line_colour_(other.default_line_colour_),
      default_line_style_(other.default_line_style_),
      default_fill_colour_(other.default_fill_colour_),
      default_text_size_(other.default_text_size_),
      default_font_face_(other.default_font_face_) {
    std::lock_guard lock(other.lock_);
    ops_ = other.ops_;
}

std::unique_ptr<WBDiagram> WBDataModel::Copy() const {
    return std::unique_ptr<WBDiagram>(new WBDataModel(*this));
}

void WBDataModel::Init(WBModelView* view, uint32_t sender_number, WBModelOwner* owner) {
    view_ = view;
    sender_number_ = sender_number;
    owner_ = owner;
    counter_ = 0;
    applying_ = false;
    reserved_ = 0;
    default_line_width_ = 1;
    default_line_style_ = 0;
    default_fill_colour_ = 0xFFFFFF;
    default_text_size_ = 12;
    default_font_face_ = "Tahoma";
}

uint32_t WBDataModel::NextId() {
    ++counter_;
    // The sender number fills the top byte and the counter the lower three: sender 5 gives
    // 0x05000001, then 0x05000002, so boards with different numbers do not meet. The number has to
    // fit in 8 bits, as the shift drops the rest and ReadBoard compares it whole.
    return (sender_number_ << 24) | (counter_ & 0xFFFFFFu);
}

std::optional<WBKitKind> WBKitKindFor(uint8_t op_type) {
    // Polylines have no row, because OnShapeAdded chooses that type only for a line with other
    // than two points; both come back as a kit line.
    if (op_type == WB_OP_POLYLINE) {
        return WBKitKind{kWBKitLine, true};
    }
    for (const KindRule& rule : kKindRules) {
        if (rule.op_type == op_type) {
            return WBKitKind{rule.kit_type, rule.own_points};
        }
    }
    return std::nullopt;
}

// --- Stored records ---------------------------------------------------------------------------

WBDataModel::OpList::iterator WBDataModel::FindStored(uint32_t id) {
    // The caller holds lock_ and goes on holding it while it uses the iterator. Only a record's
    // own id is compared, so for a split shape this finds the first chunk.
    return std::find_if(ops_.begin(), ops_.end(), [&](const auto& op) { return op.Id() == id; });
}

WBDataModel::OpList::const_iterator WBDataModel::FindStored(uint32_t id) const {
    return std::find_if(ops_.begin(), ops_.end(), [&](const auto& op) { return op.Id() == id; });
}

// The pointer leads into the list and outlasts the lock; it is good until that record is erased,
// for instance by StoreOps or ClearOps.
const WBOperation* WBDataModel::FindOp(uint32_t id) const {
    std::lock_guard lock(lock_);
    auto found = FindStored(id);
    return found == ops_.end() ? nullptr : &*found;
}

const WBOperation* WBDataModel::FindOpByType(uint8_t type) const {
    std::lock_guard lock(lock_);
    auto found =
        std::find_if(ops_.begin(), ops_.end(), [&](const auto& op) { return op.Type() == type; });
    return found == ops_.end() ? nullptr : &*found;
}

std::vector<WBOperation> WBDataModel::StoredOps() const {
    std::lock_guard lock(lock_);
    return {ops_.begin(), ops_.end()};
}

WBShape* WBDataModel::FindShape(uint32_t id) const {
    for (const auto& shape : Shapes()) {
        if (shape->wb_id == id) {
            return shape.get();
        }
    }
    return nullptr;
}

void WBDataModel::StoreOp(const WBOperation& op) {
    // The id stays awaited until its record is in the list, so there is no moment when it is in
    // neither.
    StoreOps({op});
    std::lock_guard lock(lock_);
    awaited_.erase(op.Id());
}

bool WBDataModel::Awaited(uint32_t id) const {
    std::lock_guard lock(lock_);
    return awaited_.contains(id);
}

// The records take the place of the ones stored for the same id, chunks included.
void WBDataModel::StoreOps(const std::vector<WBOperation>& records) {
    if (records.empty()) {
        return;
    }
    std::lock_guard lock(lock_);
    uint32_t id = records.front().Id();
    // New records go where the old ones were, so an edit keeps the stacking order; an unknown id
    // goes to the end. Example: with A, B1, B2, C held and B stored again, B1 goes and the place
    // is B2; then B2 goes and the place moves on to C, before which the new records are inserted.
    auto place = ops_.end();
    if (auto first = FindStored(id); first != ops_.end()) {
        place = ops_.erase(first);
        for (auto it = ops_.begin(); it != ops_.end();) {
            if (!BelongsTo(*it, id)) {
                ++it;
                continue;
            }
            // Compared before the erase, which makes both iterators to that element invalid.
            bool at_place = it == place;
            it = ops_.erase(it);
            if (at_place) {
                place = it;
            }
        }
    }
    ops_.insert(place, records.begin(), records.end());
}

// False tells the caller that nothing was shared under the id, so there is no delete to send.
// Otherwise later chunks go along with the first record.
bool WBDataModel::RemoveShapeOps(uint32_t id) {
    std::lock_guard lock(lock_);
    if (FindStored(id) == ops_.end()) {
        return false;
    }
    ops_.remove_if([&](const WBOperation& op) { return BelongsTo(op, id); });
    return true;
}

// --- Sending and receiving --------------------------------------------------------------------

void WBDataModel::SendOp(const WBOperation& op, uint32_t target) {
    // The one place that stops echoes, so the overrides may call this freely while a received
    // record is applied. Without an owner there is nobody to send to.
    if (applying_ || owner_ == nullptr) {
        return;
    }
    std::vector<uint8_t> wire = WBToWire(op);
    if (wire.empty()) {
        return;
    }
    auto envelope = std::make_unique<WBOpEnvelope>();
    envelope->sender_number = sender_number_;
    envelope->is_data = true;
    envelope->length = static_cast<uint32_t>(wire.size());
    envelope->bytes = std::move(wire);
    envelope->target = target;
    owner_->PostEnvelope(std::move(envelope));
}

void WBDataModel::PostControl(uint32_t code) {
    // Unlike SendOp this ignores applying_, and the envelope carries a code instead of bytes.
    if (owner_ == nullptr) {
        return;
    }
    auto envelope = std::make_unique<WBOpEnvelope>();
    envelope->sender_number = sender_number_;
    envelope->code = code;
    owner_->PostEnvelope(std::move(envelope));
}

// Filters and passes on, but changes no shape: the view applies the record later. A record that
// names a shape is dropped when the shape is neither stored nor awaited. Example: a creation of 7
// and a move of 7 arrive together; the move gets through because 7 is awaited, though no record of
// it is stored yet.
void WBDataModel::ReceiveOp(std::span<const uint8_t> bytes) {
    auto op = std::make_unique<WBOperation>(WBFromWire(bytes));
    const uint8_t type = op->Type();
    if (IsWBShapeType(type) || type == WB_OP_TEXT) {
        // A shape the view has yet to draw: what the peer does to it next must not be lost.
        std::lock_guard lock(lock_);
        // Bounded, so that creations that never complete cannot fill memory. Once the set is full,
        // further keys are not noted, and edits of those shapes pass only after their creation is
        // stored.
        if (awaited_.size() < kMaxAwaited) {
            // The group key, not the chunk's own id, because later records name the shape by its
            // first record's id.
            awaited_.insert(op->U32(WBGroupKeyOffset(*op)));
        }
    } else if (NamesWBShape(type) && !HasOp(op->Id()) && !Awaited(op->Id())) {
        return;
    }
    if (view_ != nullptr) {
        view_->PostApplyOp(std::move(op));
    }
}

void WBDataModel::ClearOps() {
    {
        std::lock_guard lock(lock_);
        // The defaults record goes too; the next canvas change makes a new one through
        // DefaultsRecord.
        ops_.clear();
    }
    WBOperation clear;
    clear.SetU8(wb_offset::kType, WB_OP_CLEAR);
    SendOp(clear, kAllPeers);
}

void WBDataModel::StoreAndSend(const std::vector<WBOperation>& records) {
    // Held across storing and sending, so that the peer gets the records in stored order. StoreOps
    // locks again, so lock_ must let one thread take it twice; PostEnvelope runs under it and must
    // not wait for a thread that needs it.
    std::lock_guard lock(lock_);
    StoreOps(records);
    for (const WBOperation& record : records) {
        SendOp(record, kAllPeers);
    }
}

void WBDataModel::SendTextOps(const WBOperation& prototype, std::string_view caption) {
    StoreAndSend(WBSplitText(prototype, caption, [this] { return NextId(); }));
}

void WBDataModel::SendShapeOps(const WBOperation& prototype, std::span<const WBPoint> points) {
    StoreAndSend(WBSplitShape(prototype, points, [this] { return NextId(); }));
}

// --- Shapes added -----------------------------------------------------------------------------

void WBDataModel::GiveDefaults(WBShape& shape) const {
    // Overwrites the line and fill style, so the caller has to make sure that the shape is new.
    // Text gets more, with its colour taken from the default line colour.
    shape.properties[kWBPropLineWidth] = int32_t{default_line_width_};
    shape.properties[kWBPropLineStyle] = int32_t{default_line_style_};
    shape.properties[kWBPropLineColour] = static_cast<int32_t>(default_line_colour_);
    shape.properties[kWBPropFillColour] = static_cast<int32_t>(default_fill_colour_);
    if (shape.kit_type != kWBKitText) {
        return;
    }
    shape.properties[kWBPropCaption] = std::string(kNewTextCaption);
    shape.properties[kWBPropFontFace] = default_font_face_;
    shape.properties[kWBPropTextColour] = static_cast<int32_t>(default_line_colour_);
    // The kit ignores point sizes below 2, so such a default leaves the text at 18.
    shape.properties[kWBPropPointSize] =
        default_text_size_ >= 2 ? int32_t{default_text_size_} : kNewTextPointSize;
}

bool WBDataModel::OnAddShape(WBShape& shape) {
    WBDiagram::OnAddShape(shape);
    OnShapeAdded(shape, true);
    return true;
}

void WBDataModel::OnShapeAdded(WBShape& shape, bool is_new) {
    // Shapes read from a file come with is_new false, so their own style stays even when they have
    // no id.
    if (is_new && shape.wb_id == 0) {
        GiveDefaults(shape);
    }
    // A shape made from a received record carries the peer's id and must not go back.
    if (applying_) {
        return;
    }
    if (shape.wb_id == 0) {
        shape.wb_id = NextId();
    }
    WBOperation record;
    record.SetU8(wb_offset::kReserved, static_cast<uint8_t>(reserved_));
    record.SetU32(wb_offset::kId, shape.wb_id);
    const WBBounds& b = shape.bounds;
    auto colour = [&](uint32_t property) { return static_cast<uint32_t>(shape.Number(property)); };
    // Text has other offsets, a font and a caption split over as many records as it needs. It has
    // no row in kKindRules, so it is handled before RuleFor is asked.
    if (shape.kit_type == kWBKitText) {
        record.SetU8(wb_offset::kType, WB_OP_TEXT);
        record.SetI16(wb_offset::kTextLeft, Cut(b.left));
        record.SetI16(wb_offset::kTextTop, Cut(b.top));
        record.SetU16(wb_offset::kTextWidth, Extent(b.left, b.right));
        record.SetU16(wb_offset::kTextHeight, Extent(b.top, b.bottom));
        record.SetU8(wb_offset::kTextLineWidth,
                     static_cast<uint8_t>(shape.Number(kWBPropLineWidth)));
        record.SetU16(wb_offset::kTextLineStyle,
                      static_cast<uint16_t>(shape.Number(kWBPropLineStyle)));
        record.SetU32(wb_offset::kTextLineColour, colour(kWBPropLineColour));
        record.SetU32(wb_offset::kTextColour, colour(kWBPropTextColour));
        record.SetU32(wb_offset::kTextFillColour, colour(kWBPropFillColour));
        record.SetU32(wb_offset::kTextPatternColour, colour(kWBPropPatternColour));
        record.SetU16(wb_offset::kTextFillKind,
                      static_cast<uint16_t>(shape.Number(kWBPropFillKind)));
        record.SetFontFace(shape.Text(kWBPropFontFace));
        record.SetU16(wb_offset::kTextPointSize,
                      static_cast<uint16_t>(shape.Number(kWBPropPointSize)));
        record.SetU8(wb_offset::kTextFontFlags, FontFlags(shape));
        for (uint32_t n = 0; n < 3; ++n) {
            record.SetU8(wb_offset::kTextLayout + n,
                         static_cast<uint8_t>(shape.Number(kWBPropTextLayout1 + n)));
        }
        record.SetU8(wb_offset::kTextNoBorder, static_cast<uint8_t>(shape.Number(kWBPropNoBorder)));
        SendTextOps(record, shape.Text(kWBPropCaption));
        return;
    }
    const KindRule* rule = RuleFor(shape.kit_type);
    // No record is stored, so later edits of this shape find nothing under its id and stay local
    // as well.
    if (rule == nullptr) {
        return;
    }
    std::vector<WBPoint> points;
    // Points are sent relative to the top left corner, so a move need change only the position in
    // the first record. Kinds without own points send two corners: bounds of 100, 100, 150, 130
    // give (0, 0) and (50, 30).
    if (rule->own_points) {
        for (const WBCanvasPoint& point : shape.points) {
            points.push_back({Cut(int64_t{point.x} - b.left), Cut(int64_t{point.y} - b.top)});
        }
    } else {
        points = {{0, 0}, {Cut(int64_t{b.right} - b.left), Cut(int64_t{b.bottom} - b.top)}};
    }
    uint8_t type = rule->op_type;
    // WB_OP_LINE stands for exactly two points; with three, or with none, the type becomes
    // WB_OP_POLYLINE, which WBKitKindFor turns back into a line.
    if (type == WB_OP_LINE && points.size() != 2) {
        type = WB_OP_POLYLINE;
    }
    record.SetU8(wb_offset::kType, type);
    record.SetU8(wb_offset::kShapeLineWidth, static_cast<uint8_t>(shape.Number(kWBPropLineWidth)));
    record.SetU16(wb_offset::kShapeLineStyle,
                  static_cast<uint16_t>(shape.Number(kWBPropLineStyle)));
    record.SetU32(wb_offset::kShapeLineColour, colour(kWBPropLineColour));
    if (rule->line_ends) {
        for (std::size_t n = 0; n < std::size(kLineEndProperties); ++n) {
            record.SetU8(wb_offset::kShapeLineEnds + n,
                         static_cast<uint8_t>(shape.Number(kLineEndProperties[n])));
        }
    }
    if (rule->fill) {
        record.SetU32(wb_offset::kShapePatternColour, colour(kWBPropPatternColour));
        record.SetU32(wb_offset::kShapeFillColour, colour(kWBPropFillColour));
        record.SetU16(wb_offset::kShapeFillKind,
                      static_cast<uint16_t>(shape.Number(kWBPropFillKind)));
    }
    record.SetI16(wb_offset::kShapeLeft, Cut(b.left));
    record.SetI16(wb_offset::kShapeTop, Cut(b.top));
    record.SetU16(wb_offset::kShapeWidth, Extent(b.left, b.right));
    record.SetU16(wb_offset::kShapeHeight, Extent(b.top, b.bottom));
    SendShapeOps(record, points);
}

// --- Shapes changed ---------------------------------------------------------------------------

bool WBDataModel::OnRemoveShape(WBShape& shape) {
    // An id alone does not mean that the peer knows the shape: one of an unsupported kind has an
    // id but no record, and is removed without a delete record. The base class comes last, since
    // the shape's id is still needed here.
    if (shape.wb_id != 0 && RemoveShapeOps(shape.wb_id)) {
        WBOperation remove;
        remove.SetU8(wb_offset::kType, WB_OP_DELETE);
        remove.SetU32(wb_offset::kId, shape.wb_id);
        SendOp(remove, kAllPeers);
    }
    return WBDiagram::OnRemoveShape(shape);
}

// A shape without an id is one the peer never had: it is removed here without a word, and the
// others still go, so that the two boards keep the same shapes.
bool WBDataModel::OnRemoveShapes(const std::vector<WBShape*>& shapes) {
    for (WBShape* shape : shapes) {
        if (shape->wb_id != 0 && RemoveShapeOps(shape->wb_id)) {
            WBOperation remove;
            remove.SetU8(wb_offset::kType, WB_OP_DELETE);
            remove.SetU32(wb_offset::kId, shape->wb_id);
            SendOp(remove, kAllPeers);
        }
    }
    return WBDiagram::OnRemoveShapes(shapes);
}

void WBDataModel::MoveStored(const WBShape& shape, int32_t dx, int32_t dy) {
    // Works on the bounds from before the move and adds the distance itself, so it has to run
    // before the base class moves the shape; afterwards the distance would count twice. With left
    // 100 and dx 30, both the stored and the sent left are 130.
    if (shape.wb_id == 0) {
        return;
    }
    int16_t left = Cut(int64_t{shape.bounds.left} + dx);
    int16_t top = Cut(int64_t{shape.bounds.top} + dy);
    {
        std::lock_guard lock(lock_);
        auto stored = FindStored(shape.wb_id);
        if (stored == ops_.end()) {
            return;
        }
        stored->SetI16(WBPositionOffset(*stored), left);
        stored->SetI16(WBPositionOffset(*stored) + 2, top);
    }
    WBOperation move;
    move.SetU8(wb_offset::kType, WB_OP_MOVE);
    move.SetU32(wb_offset::kId, shape.wb_id);
    move.SetI16(8, left);
    move.SetI16(10, top);
    SendOp(move, kAllPeers);
}

void WBDataModel::OnMoveShape(WBShape& shape, int32_t dx, int32_t dy) {
    MoveStored(shape, dx, dy);
    WBDiagram::OnMoveShape(shape, dx, dy);
}

void WBDataModel::OnMoveShapes(const std::vector<WBShape*>& shapes, int32_t dx, int32_t dy) {
    for (const WBShape* shape : shapes) {
        MoveStored(*shape, dx, dy);
    }
    WBDiagram::OnMoveShapes(shapes, dx, dy);
}

void WBDataModel::ScaleStored(const WBShape& shape, double fx, double fy, uint16_t anchor) {
    // Takes the bounds as the result, so the base class must have scaled the shape already, the
    // reverse of MoveStored. The new size is sent instead of the factors: a width scaled from 100
    // to 200 goes out as 200, and WBBoard::Scale divides it by the stored 100.
    const WBBounds& b = shape.bounds;
    auto width = Extent(b.left, b.right);
    auto height = Extent(b.top, b.bottom);
    uint8_t flip_x = fx < 0 ? 1 : 0;
    uint8_t flip_y = fy < 0 ? 1 : 0;
    {
        std::lock_guard lock(lock_);
        auto stored = FindStored(shape.wb_id);
        if (shape.wb_id == 0 || stored == ops_.end()) {
            return;
        }
        stored->SetI16(WBPositionOffset(*stored), Cut(b.left));
        stored->SetI16(WBPositionOffset(*stored) + 2, Cut(b.top));
        stored->SetU16(WBSizeOffset(*stored), width);
        stored->SetU16(WBSizeOffset(*stored) + 2, height);
        // Text records are given no flip bytes; these offsets belong to the shape layout.
        if (stored->Type() != WB_OP_TEXT) {
            stored->SetU8(wb_offset::kShapeFlipX, flip_x);
            stored->SetU8(wb_offset::kShapeFlipY, flip_y);
        }
    }
    WBOperation scale;
    scale.SetU8(wb_offset::kType, WB_OP_SCALE);
    scale.SetU32(wb_offset::kId, shape.wb_id);
    scale.SetU16(8, anchor);
    scale.SetU8(10, flip_x);
    scale.SetU8(11, flip_y);
    scale.SetU16(12, width);
    scale.SetU16(14, height);
    SendOp(scale, kAllPeers);
}

void WBDataModel::OnScaleShape(WBShape& shape, double fx, double fy, uint16_t anchor) {
    WBDiagram::OnScaleShape(shape, fx, fy, anchor);
    ScaleStored(shape, fx, fy, anchor);
}

// Every shared shape of the list is announced, also those after one the peer does not have.
void WBDataModel::OnScaleShapes(const std::vector<WBShape*>& shapes, double fx, double fy,
                                uint16_t anchor) {
    WBDiagram::OnScaleShapes(shapes, fx, fy, anchor);
    for (const WBShape* shape : shapes) {
        ScaleStored(*shape, fx, fy, anchor);
    }
}

void WBDataModel::OnResizeShape(WBShape& shape, uint16_t handle, WBCanvasPoint point) {
    WBDiagram::OnResizeShape(shape, handle, point);
    const WBBounds& b = shape.bounds;
    // Asked after the base class has resized, so this is where the handle ended up, not the point
    // passed in.
    WBCanvasPoint moved = HandleAt(shape, handle);
    {
        std::lock_guard lock(lock_);
        auto stored = FindStored(shape.wb_id);
        if (shape.wb_id == 0 || stored == ops_.end()) {
            return;
        }
        stored->SetI16(WBPositionOffset(*stored), Cut(b.left));
        stored->SetI16(WBPositionOffset(*stored) + 2, Cut(b.top));
        stored->SetU16(WBSizeOffset(*stored), Extent(b.left, b.right));
        stored->SetU16(WBSizeOffset(*stored) + 2, Extent(b.top, b.bottom));
    }
    WBOperation resize;
    resize.SetU8(wb_offset::kType, WB_OP_RESIZE);
    resize.SetU32(wb_offset::kId, shape.wb_id);
    resize.SetU16(8, handle);
    resize.SetI16(10, Cut(b.left));
    resize.SetI16(12, Cut(b.top));
    resize.SetU16(14, Extent(b.left, b.right));
    resize.SetU16(16, Extent(b.top, b.bottom));
    // Relative to the new left and top, which WBBoard::Resize adds back: a handle at 150 with left
    // 100 goes out as 50.
    resize.SetI16(18, Cut(int64_t{moved.x} - b.left));
    resize.SetI16(20, Cut(int64_t{moved.y} - b.top));
    SendOp(resize, kAllPeers);
}

// The shape's records move as one, its chunks with it.
void WBDataModel::ReorderStored(const WBShape& shape, bool to_front) {
    std::lock_guard lock(lock_);
    if (shape.wb_id == 0 || FindStored(shape.wb_id) == ops_.end()) {
        return;
    }
    OpList moving;
    // The successor is taken before the splice, because afterwards the iterator walks the other
    // list. Chunks keep their order: from A, B1, B2, C, bringing B to the front gives A, C, B1,
    // B2, and sending it to the back gives B1, B2, A, C.
    for (auto it = ops_.begin(); it != ops_.end();) {
        auto next = std::next(it);
        if (BelongsTo(*it, shape.wb_id)) {
            moving.splice(moving.end(), ops_, it);
        }
        it = next;
    }
    ops_.splice(to_front ? ops_.end() : ops_.begin(), moving);
    WBOperation order;
    order.SetU8(wb_offset::kType, to_front ? WB_OP_TO_FRONT : WB_OP_TO_BACK);
    order.SetU32(wb_offset::kId, shape.wb_id);
    SendOp(order, kAllPeers);
}

void WBDataModel::OnBringToFront(WBShape& shape) {
    WBDiagram::OnBringToFront(shape);
    ReorderStored(shape, true);
}

void WBDataModel::OnSendToBack(WBShape& shape) {
    WBDiagram::OnSendToBack(shape);
    ReorderStored(shape, false);
}

void WBDataModel::OnPropertyChanged(WBShape& shape, uint32_t property, WBPropertyValue value) {
    // The shape changes in any case; what follows is for shared shapes only. The stored record is
    // patched under the lock and copied, so that sending works on a stable record after the lock
    // is gone.
    WBDiagram::OnPropertyChanged(shape, property, value);
    WBOperation stored;
    {
        std::lock_guard lock(lock_);
        auto found = FindStored(shape.wb_id);
        if (shape.wb_id == 0 || found == ops_.end()) {
            return;
        }
        bool text = found->Type() == WB_OP_TEXT;
        if (text) {
            ApplyToText(*found, property, value);
        } else {
            ApplyToShape(*found, property, value);
        }
        stored = *found;
    }
    // A caption is no style field: the text is split anew from the stored record, under the same
    // id, and StoreOps puts the new chunks in place of the old. A caption on any other kind of
    // shape stays on this board.
    if (property == kWBPropCaption) {
        if (stored.Type() == WB_OP_TEXT) {
            SendTextOps(stored, TextOf(value));
        }
        return;
    }
    // The whole style goes out for one changed property; the receiver's SetIfChanged passes on
    // those that differ.
    if (SendsStyle(property)) {
        SendOp(StyleRecord(stored), kAllPeers);
    }
}

// --- Canvas -----------------------------------------------------------------------------------

WBOperation& WBDataModel::DefaultsRecord() {
    // The caller holds lock_ and may use the reference only while it does. The record is found by
    // type, so the list keeps one at most; a missing one, as after ClearOps, is made from the
    // present canvas values with a new id.
    auto found = std::find_if(ops_.begin(), ops_.end(),
                              [](const WBOperation& op) { return op.Type() == WB_OP_DEFAULTS; });
    if (found != ops_.end()) {
        return *found;
    }
    WBOperation record;
    record.SetU8(wb_offset::kType, WB_OP_DEFAULTS);
    record.SetU8(wb_offset::kReserved, static_cast<uint8_t>(reserved_));
    record.SetU32(wb_offset::kId, NextId());
    FillDefaults(record);
    ops_.push_back(record);
    return ops_.back();
}

void WBDataModel::OnCanvasPropertyChanged(uint32_t property, int32_t value) {
    WBOperation record;
    {
        std::lock_guard lock(lock_);
        // Makes sure the record exists while the canvas still has its old values. The lock is then
        // given up for the base class call, so the record is looked up afresh below instead of
        // keeping a reference.
        DefaultsRecord();
    }
    WBDiagram::OnCanvasPropertyChanged(property, value);
    {
        std::lock_guard lock(lock_);
        WBOperation& defaults = DefaultsRecord();
        auto as_u32 = static_cast<uint32_t>(value);
        switch (property) {
            case kWBCanvasBackColour:
                defaults.SetU32(wb_offset::kDefaultsBackColour, as_u32);
                break;
            case kWBCanvasFurtherColour:
                defaults.SetU32(wb_offset::kDefaultsFurtherColour, as_u32);
                break;
            case kWBCanvasFillKind:
                defaults.SetU16(wb_offset::kDefaultsFillKind, static_cast<uint16_t>(value));
                break;
            case kWBCanvasPatternColour:
                defaults.SetU32(wb_offset::kDefaultsPatternColour, as_u32);
                break;
            default:
                break;
        }
        record = defaults;
    }
    SendOp(record, kAllPeers);
}

void WBDataModel::SendCanvasDefaults() {
    WBOperation record;
    {
        std::lock_guard lock(lock_);
        WBOperation& defaults = DefaultsRecord();
        // Refilled even when it existed already, so that all four fields match the canvas at this
        // moment.
        FillDefaults(defaults);
        record = defaults;
    }
    SendOp(record, kAllPeers);
}

void WBDataModel::FillDefaults(WBOperation& record) const {
    record.SetU32(wb_offset::kDefaultsPatternColour,
                  static_cast<uint32_t>(CanvasNumber(kWBCanvasPatternColour)));
    record.SetU32(wb_offset::kDefaultsBackColour,
                  static_cast<uint32_t>(CanvasNumber(kWBCanvasBackColour)));
    record.SetU32(wb_offset::kDefaultsFurtherColour,
                  static_cast<uint32_t>(CanvasNumber(kWBCanvasFurtherColour)));
    record.SetU16(wb_offset::kDefaultsFillKind,
                  static_cast<uint16_t>(CanvasNumber(kWBCanvasFillKind)));
}

void WBDataModel::OnClearAll() {
    WBDiagram::OnClearAll();
    // Also the path of a received clear, where applying_ keeps the clear record from going back.
    ClearOps();
}

// --- Files ------------------------------------------------------------------------------------

bool WBDataModel::SaveBoard(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !Write(out)) {
        return false;
    }
    // Closing writes out what is still buffered and can fail, on a full disk for instance, so the
    // stream is checked again before the owner is told.
    out.close();
    if (!out) {
        return false;
    }
    PostControl(kWBControlWritten);
    return true;
}

bool WBDataModel::OpenBoard(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in && ReadBoard(in);
}

bool WBDataModel::ReadBoard(std::istream& in) {
    // An empty stream counts as success with nothing to read: the board stays as it is and no
    // control goes out.
    if (in.peek() == std::ifstream::traits_type::eof()) {
        return true;
    }
    // A truncated file, or one that is not a board, leaves the board as it was.
    if (!Read(in)) {
        return false;
    }
    // Ids this board gives out from now on must not meet those of the shapes just read.
    for (const auto& shape : Shapes()) {
        if (shape->wb_id >> 24 == sender_number_) {
            // With sender 5 and a shape 0x0500000A the counter rises to 10, so the next id is
            // 0x0500000B. This loop must finish before the next one, which gives ids to shapes
            // without any.
            counter_ = std::max(counter_, shape->wb_id & 0xFFFFFFu);
        }
    }
    for (const auto& shape : Shapes()) {
        // Only shapes without a stored record are announced, and as not new, so that their style
        // from the file stays.
        if (!HasOp(shape->wb_id)) {
            OnShapeAdded(*shape, false);
        }
    }
    SendCanvasDefaults();
    PostControl(kWBControlRead);
    return true;
}

}  // namespace torvex
