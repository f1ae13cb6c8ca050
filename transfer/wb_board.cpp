/*
 * Applies the peer's records to the model, so that its edits go through the same model calls as
 * local ones. A posted record reaches Apply later, which raises the applying flag, looks up the
 * named shape with its stored record and picks a handler by type. Creation records pass through
 * Gather, which waits for all chunks, makes the shape or text and only then stores the records.
 * Moves and scales arrive as resulting positions and sizes, so their handlers compare them with
 * the stored record, which must still hold the old values at that point.
 */
#include "transfer/wb_board.h"

#include <utility>
#include <vector>

namespace torvex {
namespace {

// The line-end properties in the order of the record's six line-end bytes.
constexpr uint32_t kLineEnds[] = {kWBPropLineEnd1052, kWBPropLineEnd1054, kWBPropLineEnd1056,
                                  kWBPropLineEnd1053, kWBPropLineEnd1055, kWBPropLineEnd1057};

int32_t Colour(const WBOperation& op, std::size_t offset) {
    return static_cast<int32_t>(op.U32(offset));
}

WBBounds BoundsAt(const WBOperation& op, std::size_t position, std::size_t size) {
    const int32_t left = op.I16(position);
    const int32_t top = op.I16(position + 2);
    return {left, top, left + op.I16(size), top + op.I16(size + 2)};
}

// The four font properties that the font-flag byte carries.
void SetFontFlags(std::map<uint32_t, WBPropertyValue>& properties, uint8_t flags) {
    properties[kWBPropItalic] = int32_t{(flags & kWBFontItalic) != 0};
    properties[kWBPropFontWeight] = int32_t{(flags & kWBFontBold) != 0 ? 700 : 400};
    properties[kWBPropStrikeOut] = int32_t{(flags & kWBFontStrikeOut) != 0};
    properties[kWBPropUnderline] = int32_t{(flags & kWBFontUnderline) != 0};
}

// The text properties that a text record and a text style record carry alike.
std::map<uint32_t, WBPropertyValue> TextStyleOf(const WBOperation& op, std::size_t no_border) {
    // The two record types differ only in where the border byte lies, hence the parameter; the
    // other fields can share offsets because StyleRecord copies bytes 1 to 63 in place.
    std::map<uint32_t, WBPropertyValue> properties{
        {kWBPropNoBorder, int32_t{op.U8(no_border)}},
        {kWBPropLineColour, Colour(op, wb_offset::kTextLineColour)},
        {kWBPropLineWidth, int32_t{op.U8(wb_offset::kTextLineWidth)}},
        {kWBPropLineStyle, int32_t{op.U16(wb_offset::kTextLineStyle)}},
        {kWBPropFillColour, Colour(op, wb_offset::kTextFillColour)},
        {kWBPropTextColour, Colour(op, wb_offset::kTextColour)},
        {kWBPropPatternColour, Colour(op, wb_offset::kTextPatternColour)},
        {kWBPropFillKind, int32_t{op.U16(wb_offset::kTextFillKind)}},
        {kWBPropFontFace, op.FontFace()},
        {kWBPropTextLayout3, int32_t{op.U8(wb_offset::kTextLayout + 2)}},
        {kWBPropTextLayout1, int32_t{op.U8(wb_offset::kTextLayout)}},
        {kWBPropTextLayout2, int32_t{op.U8(wb_offset::kTextLayout + 1)}},
        {kWBPropPointSize, int32_t{op.U16(wb_offset::kTextPointSize)}},
    };
    SetFontFlags(properties, op.U8(wb_offset::kTextFontFlags));
    return properties;
}

}  // namespace

WBBoard::WBBoard(uint32_t sender_number, WBModelOwner& owner, Scheduler later)
    : later_(std::move(later)) {
    model_.Init(this, sender_number, &owner);
}

void WBBoard::PostApplyOp(std::unique_ptr<WBOperation> op) {
    std::shared_ptr<const WBOperation> held(std::move(op));
    // The task holds only a weak reference to alive_, so a board destroyed before its turn makes
    // it do nothing instead of using a dead this pointer.
    later_([this, alive = std::weak_ptr<int>(alive_), held] {
        if (!alive.expired()) {
            Apply(*held);
        }
    });
}

void WBBoard::Apply(const WBOperation& op) {
    // The model calls below would otherwise send records back: SendOp returns early while this
    // flag is up. Each path has to reach the matching SetApplying(false), so the cases break and
    // none returns.
    model_.SetApplying(true);
    const uint8_t type = op.Type();
    WBShape* shape = NamesWBShape(type) ? model_.FindShape(op.Id()) : nullptr;
    const WBOperation* stored = NamesWBShape(type) ? model_.FindOp(op.Id()) : nullptr;
    // A record that names a shape needs both the drawn shape and its stored record; if either is
    // gone, for instance after a delete, it has no effect.
    const bool named = shape != nullptr && stored != nullptr;
    switch (type) {
        case WB_OP_CLEAR:
            model_.OnClearAll();
            break;
        case WB_OP_FLAG_CLEAR:
        case WB_OP_FLAG_SET:
            peer_flag_ = type == WB_OP_FLAG_SET;
            break;
        case WB_OP_DELETE:
            if (named) {
                model_.OnRemoveShape(*shape);
            }
            break;
        case WB_OP_TO_FRONT:
        case WB_OP_TO_BACK:
            if (named && type == WB_OP_TO_FRONT) {
                model_.OnBringToFront(*shape);
            } else if (named) {
                model_.OnSendToBack(*shape);
            }
            break;
        case WB_OP_MOVE:
            if (named) {
                Move(op, *shape, *stored);
            }
            break;
        case WB_OP_SHAPE_STYLE:
            if (named) {
                ShapeStyle(op, *shape, *stored);
            }
            break;
        case WB_OP_TEXT_STYLE:
            if (named) {
                TextStyle(op, *shape, *stored);
            }
            break;
        case WB_OP_SCALE:
            if (named) {
                Scale(op, *shape, *stored);
            }
            break;
        case WB_OP_RESIZE:
            if (named) {
                Resize(op, *shape);
            }
            break;
        case WB_OP_DEFAULTS:
            CanvasDefaults(op);
            break;
        default:
            if (IsWBShapeType(type) || type == WB_OP_TEXT) {
                Gather(op);
            }
            break;
    }
    model_.SetApplying(false);
    if (changed_) {
        // The flag is down again here, so a change the handler makes to the model is sent to the
        // peer like a local one.
        changed_(type == WB_OP_CLEAR);
    }
}

void WBBoard::Gather(const WBOperation& op) {
    std::optional<WBGathered> whole = collector_.Add(op);
    if (!whole) {
        return;
    }
    const WBOperation& first = whole->chunks.front();
    if (first.Type() == WB_OP_TEXT) {
        CreateOrUpdateText(first, whole->text);
    } else {
        CreateShape(first, whole->points);
    }
    // Stored only after the shape is made: CreateShape and CreateOrUpdateText look for a record
    // under the id to tell a new shape from a known one, and storing first would make each look
    // known.
    for (const WBOperation& chunk : whole->chunks) {
        model_.StoreOp(chunk);
    }
}

void WBBoard::CreateShape(const WBOperation& op, std::span<const WBPoint> points) {
    const std::optional<WBKitKind> kind = WBKitKindFor(op.Type());
    // A record for the id means the shape was made already, so a repeated creation adds no second
    // one.
    if (!kind || model_.HasOp(op.Id())) {
        return;
    }
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = kind->kit_type;
    shape->wb_id = op.Id();
    shape->bounds = BoundsAt(op, wb_offset::kShapeLeft, wb_offset::kShapeWidth);
    // Only kinds with own points use the ones received, which are relative to the top left corner:
    // with left 100, a point at x 5 lands on 105. For the rest the bounds suffice.
    if (kind->own_points) {
        for (const WBPoint& point : points) {
            shape->points.push_back({shape->bounds.left + point.x, shape->bounds.top + point.y});
        }
    } else {
        shape->properties[kWBPropCaption] = std::string();
    }
    auto& p = shape->properties;
    p[kWBPropLineWidth] = int32_t{op.U8(wb_offset::kShapeLineWidth)};
    p[kWBPropLineColour] = Colour(op, wb_offset::kShapeLineColour);
    p[kWBPropLineStyle] = int32_t{op.U16(wb_offset::kShapeLineStyle)};
    p[kWBPropPatternColour] = Colour(op, wb_offset::kShapePatternColour);
    p[kWBPropFillColour] = Colour(op, wb_offset::kShapeFillColour);
    p[kWBPropFillKind] = int32_t{op.U16(wb_offset::kShapeFillKind)};
    for (std::size_t n = 0; n < std::size(kLineEnds); ++n) {
        if (const uint8_t end = op.U8(wb_offset::kShapeLineEnds + n); end != 0) {
            p[kLineEnds[n]] = int32_t{end};
        }
    }
    model_.AddShape(std::move(shape));
}

void WBBoard::CreateOrUpdateText(const WBOperation& op, const std::string& text) {
    // A text record for a known id is an edit of its caption, which the peer sends whole under the
    // same id. Only the caption is taken from it; style changes come in their own records.
    if (const WBOperation* stored = model_.FindOp(op.Id())) {
        WBShape* shape = model_.FindShape(op.Id());
        if (shape != nullptr && stored->Text() != text) {
            model_.OnPropertyChanged(*shape, kWBPropCaption, text);
        }
        return;
    }
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = kWBKitText;
    shape->wb_id = op.Id();
    shape->bounds = BoundsAt(op, wb_offset::kTextLeft, wb_offset::kTextWidth);
    shape->properties = TextStyleOf(op, wb_offset::kTextNoBorder);
    shape->properties[kWBPropCaption] = text;
    model_.AddShape(std::move(shape));
}

void WBBoard::Move(const WBOperation& op, WBShape& shape, const WBOperation& stored) {
    // The record holds the new position, the model wants a distance: stored left 100 and received
    // 130 give dx 30. The stored position changes only later, inside OnMoveShape.
    const std::size_t at = WBPositionOffset(stored);
    const int32_t dx = int32_t{op.I16(8)} - stored.I16(at);
    const int32_t dy = int32_t{op.I16(10)} - stored.I16(at + 2);
    model_.OnMoveShape(shape, dx, dy);
}

void WBBoard::Scale(const WBOperation& op, WBShape& shape, const WBOperation& stored) {
    const std::size_t at = WBSizeOffset(stored);
    const double width = stored.I16(at);
    const double height = stored.I16(at + 2);
    // A shape without extent cannot be scaled to one.
    if (width == 0 || height == 0) {
        return;
    }
    // The factor is the new size over the stored one, in doubles so that 150 over 100 gives 1.5
    // and not 1.
    double fx = op.I16(12) / width;
    double fy = op.I16(14) / height;
    // A size shows no mirroring, so a set flip byte turns the factor negative; ScaleStored reads
    // the flip back from that sign.
    fx = op.U8(10) != 0 ? -fx : fx;
    fy = op.U8(11) != 0 ? -fy : fy;
    model_.OnScaleShape(shape, fx, fy, op.U16(8));
}

void WBBoard::Resize(const WBOperation& op, WBShape& shape) {
    // The handle travels as an offset from the shape's left and top: left 100 and offset 50 give x
    // 150.
    model_.OnResizeShape(shape, op.U16(8),
                         {int32_t{op.I16(10)} + op.I16(18), int32_t{op.I16(12)} + op.I16(20)});
}

void WBBoard::ShapeStyle(const WBOperation& op, WBShape& shape, const WBOperation& stored) {
    // The two style records lay out their bytes differently, so one sent for the wrong kind of
    // shape is dropped rather than misread.
    if (stored.Type() == WB_OP_TEXT) {
        return;
    }
    SetIfChanged(shape, kWBPropFillColour, Colour(op, wb_offset::kShapeFillColour));
    SetIfChanged(shape, kWBPropPatternColour, Colour(op, wb_offset::kShapePatternColour));
    SetIfChanged(shape, kWBPropFillKind, int32_t{op.U16(wb_offset::kShapeFillKind)});
    SetIfChanged(shape, kWBPropLineColour, Colour(op, wb_offset::kShapeLineColour));
    // StyleRecord puts the line width in byte 8 and leaves the other fields where a shape record
    // has them.
    SetIfChanged(shape, kWBPropLineWidth, int32_t{op.U8(8)});
    SetIfChanged(shape, kWBPropLineStyle, int32_t{op.U16(wb_offset::kShapeLineStyle)});
    for (std::size_t n = 0; n < std::size(kLineEnds); ++n) {
        SetIfChanged(shape, kLineEnds[n], int32_t{op.U8(wb_offset::kShapeLineEnds + n)});
    }
}

void WBBoard::TextStyle(const WBOperation& op, WBShape& shape, const WBOperation& stored) {
    if (stored.Type() != WB_OP_TEXT) {
        return;
    }
    for (auto& [property, value] : TextStyleOf(op, wb_offset::kTextStyleNoBorder)) {
        SetIfChanged(shape, property, std::move(value));
    }
}

void WBBoard::CanvasDefaults(const WBOperation& op) {
    model_.OnCanvasPropertyChanged(kWBCanvasBackColour, Colour(op, wb_offset::kDefaultsBackColour));
    model_.OnCanvasPropertyChanged(kWBCanvasPatternColour,
                                   Colour(op, wb_offset::kDefaultsPatternColour));
    model_.OnCanvasPropertyChanged(kWBCanvasFillKind,
                                   int32_t{op.U16(wb_offset::kDefaultsFillKind)});
    model_.OnCanvasPropertyChanged(kWBCanvasFurtherColour,
                                   Colour(op, wb_offset::kDefaultsFurtherColour));
}

void WBBoard::SetIfChanged(WBShape& shape, uint32_t property, WBPropertyValue value) {
    const auto held = shape.properties.find(property);
    // A property the shape lacks counts as different, so it is set even to zero.
    if (held == shape.properties.end() || held->second != value) {
        model_.OnPropertyChanged(shape, property, std::move(value));
    }
}

}  // namespace torvex
