#include "transfer/ui/wb_view.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "transfer/ui/wb_shape_paint.h"

namespace torvex {
namespace {

// How near the pointer must come to a shape or its sizing handle to take it.
constexpr int32_t kReach = 4;
// Strokes shorter than this in both directions are taken for a click and add nothing.
constexpr int32_t kLeastExtent = 3;
// The handle at the bottom-right corner, numbered as the kit numbers its anchors.
constexpr uint16_t kBottomRight = 4;

WBBounds Normalized(WBCanvasPoint a, WBCanvasPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

WBBounds Around(const std::vector<WBCanvasPoint>& points) {
    WBBounds bounds{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const WBCanvasPoint& point : points) {
        bounds.left = std::min(bounds.left, point.x);
        bounds.top = std::min(bounds.top, point.y);
        bounds.right = std::max(bounds.right, point.x);
        bounds.bottom = std::max(bounds.bottom, point.y);
    }
    return bounds;
}

bool Near(WBCanvasPoint a, WBCanvasPoint b) {
    return std::abs(a.x - b.x) <= kReach && std::abs(a.y - b.y) <= kReach;
}

bool Inside(const WBBounds& bounds, WBCanvasPoint point) {
    const WBBounds b = Normalized({bounds.left, bounds.top}, {bounds.right, bounds.bottom});
    return point.x >= b.left - kReach && point.x <= b.right + kReach && point.y >= b.top - kReach &&
           point.y <= b.bottom + kReach;
}

bool DrawsFromPoints(uint32_t tool) {
    return tool == kWBKitLine || tool == kWBKitFreehand;
}

}  // namespace

WBView::WBView(platform::DrawingCanvas& canvas, WBBoard& board, TextPrompt prompt)
    : canvas_(canvas), board_(board), prompt_(std::move(prompt)) {
    canvas_.SetCanvasSize(kCanvasSize, kCanvasSize);
    canvas_.SetListener(this);
    board_.SetChangedHandler([this](bool cleared) { OnBoardChanged(cleared); });
}

WBView::~WBView() {
    canvas_.SetListener(nullptr);
    board_.SetChangedHandler(nullptr);
}

void WBView::SetEditable(bool editable) {
    editable_ = editable;
    if (!editable) {
        pressed_ = false;
        selected_ = 0;
    }
    canvas_.SetDrawingCursor(editable && tool_ != static_cast<uint32_t>(WBTool::kSelect));
    canvas_.Invalidate();
}

void WBView::SetTool(uint32_t tool) {
    tool_ = tool;
    pressed_ = false;
    canvas_.SetDrawingCursor(editable_ && tool != static_cast<uint32_t>(WBTool::kSelect));
    canvas_.Invalidate();
}

WBShape* WBView::SelectedShape() const {
    return selected_ == 0 ? nullptr : board_.Model().FindShape(selected_);
}

WBShape* WBView::ShapeAt(WBCanvasPoint point) const {
    const auto& shapes = board_.Model().Shapes();
    for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
        if ((*shape)->wb_id != 0 && Inside((*shape)->bounds, point)) {
            return shape->get();
        }
    }
    return nullptr;
}

void WBView::DeleteSelected() {
    if (WBShape* shape = SelectedShape(); shape != nullptr && editable_) {
        selected_ = 0;
        board_.Model().OnRemoveShape(*shape);
        canvas_.Invalidate();
    }
}

void WBView::BringSelectedToFront() {
    if (WBShape* shape = SelectedShape(); shape != nullptr && editable_) {
        board_.Model().OnBringToFront(*shape);
        canvas_.Invalidate();
    }
}

void WBView::SendSelectedToBack() {
    if (WBShape* shape = SelectedShape(); shape != nullptr && editable_) {
        board_.Model().OnSendToBack(*shape);
        canvas_.Invalidate();
    }
}

void WBView::FlipSelected(bool horizontal) {
    // Anchor 8: the centre stays where it is.
    if (WBShape* shape = SelectedShape(); shape != nullptr && editable_) {
        board_.Model().OnScaleShape(*shape, horizontal ? -1.0 : 1.0, horizontal ? 1.0 : -1.0, 8);
        canvas_.Invalidate();
    }
}

void WBView::ClearBoard() {
    board_.Clear();
    OnBoardChanged(true);
}

void WBView::OnBoardChanged(bool cleared) {
    if (cleared) {
        pressed_ = false;
        selected_ = 0;
        trail_.clear();
    }
    if (SelectedShape() == nullptr) {
        selected_ = 0;
    }
    canvas_.Invalidate();
}

void WBView::OnPaint(platform::CanvasPainter& painter) {
    for (const auto& shape : board_.Model().Shapes()) {
        PaintWBShape(*shape, painter);
    }
    PaintSelection(painter);
    PaintStroke(painter);
}

void WBView::PaintSelection(platform::CanvasPainter& painter) const {
    const WBShape* shape = SelectedShape();
    if (shape == nullptr) {
        return;
    }
    WBBounds b = shape->bounds;
    if (pressed_ && !resizing_) {
        const int32_t dx = current_.x - anchor_.x;
        const int32_t dy = current_.y - anchor_.y;
        b = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
    } else if (pressed_) {
        b.right = current_.x;
        b.bottom = current_.y;
    }
    painter.SetColour(0x3060D0);
    painter.SetLineWidth(1);
    painter.SetDashed(true);
    painter.MoveTo(b.left - 2, b.top - 2);
    painter.LineTo(b.right + 2, b.top - 2);
    painter.LineTo(b.right + 2, b.bottom + 2);
    painter.LineTo(b.left - 2, b.bottom + 2);
    painter.ClosePath();
    painter.Stroke();
    painter.SetDashed(false);
    painter.MoveTo(b.right - 3, b.bottom - 3);
    painter.LineTo(b.right + 3, b.bottom - 3);
    painter.LineTo(b.right + 3, b.bottom + 3);
    painter.LineTo(b.right - 3, b.bottom + 3);
    painter.ClosePath();
    painter.Fill(false);
}

// The shape being drawn, before it is on the board.
void WBView::PaintStroke(platform::CanvasPainter& painter) const {
    if (!pressed_ || tool_ < static_cast<uint32_t>(WBTool::kText) + 1) {
        return;
    }
    WBShape preview;
    preview.kit_type = tool_;
    preview.properties[kWBPropLineColour] = int32_t{0x808080};
    preview.properties[kWBPropFillColour] = int32_t{0xFFFFFF};
    if (tool_ == kWBKitFreehand) {
        preview.points = trail_;
    } else if (tool_ == kWBKitLine) {
        preview.points = {anchor_, current_};
    }
    preview.bounds = Normalized(anchor_, current_);
    painter.SetDashed(true);
    PaintWBShape(preview, painter);
    painter.SetDashed(false);
}

void WBView::OnPointer(const platform::PointerEvent& event) {
    if (!editable_) {
        return;
    }
    const WBCanvasPoint point{event.x, event.y};
    switch (event.action) {
        case platform::PointerAction::kPress:
            Press(point);
            break;
        case platform::PointerAction::kMove:
            if (pressed_ && event.button_down) {
                Drag(point);
            }
            break;
        case platform::PointerAction::kRelease:
            if (pressed_) {
                Release(point);
            }
            break;
    }
}

void WBView::Press(WBCanvasPoint point) {
    anchor_ = point;
    current_ = point;
    trail_ = {point};
    switch (static_cast<WBTool>(tool_)) {
        case WBTool::kSelect: {
            const WBShape* selected = SelectedShape();
            resizing_ = selected != nullptr &&
                        Near(point, {selected->bounds.right, selected->bounds.bottom});
            if (!resizing_) {
                const WBShape* hit = ShapeAt(point);
                selected_ = hit == nullptr ? 0 : hit->wb_id;
            }
            pressed_ = selected_ != 0;
            break;
        }
        case WBTool::kEraser:
            if (WBShape* hit = ShapeAt(point)) {
                if (hit->wb_id == selected_) {
                    selected_ = 0;
                }
                board_.Model().OnRemoveShape(*hit);
            }
            break;
        case WBTool::kText:
            AddText(point);
            break;
        default:
            pressed_ = true;
            break;
    }
    canvas_.Invalidate();
}

void WBView::Drag(WBCanvasPoint point) {
    current_ = point;
    if (tool_ == kWBKitFreehand && (trail_.empty() || !(trail_.back() == point))) {
        trail_.push_back(point);
    }
    canvas_.Invalidate();
}

void WBView::Release(WBCanvasPoint point) {
    Drag(point);
    pressed_ = false;
    if (tool_ != static_cast<uint32_t>(WBTool::kSelect)) {
        AddDrawnShape(point);
    } else if (WBShape* shape = SelectedShape(); shape != nullptr && resizing_) {
        board_.Model().OnResizeShape(*shape, kBottomRight, point);
    } else if (shape != nullptr && (point.x != anchor_.x || point.y != anchor_.y)) {
        board_.Model().OnMoveShape(*shape, point.x - anchor_.x, point.y - anchor_.y);
    }
    resizing_ = false;
    canvas_.Invalidate();
}

void WBView::AddDrawnShape(WBCanvasPoint end) {
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = tool_;
    if (DrawsFromPoints(tool_)) {
        shape->points = tool_ == kWBKitFreehand ? trail_ : std::vector{anchor_, end};
        shape->bounds = Around(shape->points);
    } else {
        shape->bounds = Normalized(anchor_, end);
    }
    trail_.clear();
    const WBBounds& b = shape->bounds;
    if (b.right - b.left < kLeastExtent && b.bottom - b.top < kLeastExtent) {
        return;
    }
    board_.Model().AddShape(std::move(shape));
}

void WBView::AddText(WBCanvasPoint point) {
    const std::optional<std::string> text = prompt_ ? prompt_() : std::nullopt;
    if (!text || text->empty()) {
        return;
    }
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = kWBKitText;
    const int32_t width = std::clamp(static_cast<int32_t>(text->size()) * 11 + 10, 40, 1200);
    shape->bounds = {point.x, point.y, point.x + width, point.y + 30};
    WBShape& added = board_.Model().AddShape(std::move(shape));
    board_.Model().OnPropertyChanged(added, kWBPropCaption, *text);
}

}  // namespace torvex
