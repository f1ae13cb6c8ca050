/*
 * Turns pointer events on a canvas into selections and edits of a board, and paints the result. A
 * press records where the gesture starts, moves update it, and the release commits it, so the
 * board stays unchanged while a shape is being dragged or drawn. Edits of shapes pass through
 * Edit, which makes one history step of them and then prunes the selection, repaints and reports.
 * The selection is kept as shape ids and looked up again at each use, because shapes can vanish
 * through undo or through changes that reach the board from elsewhere. Coordinates held here are
 * board units; the zoom is applied in painting and taken out of pointer positions.
 */
#include "transfer/ui/wb_view.h"

#include <algorithm>
#include <cmath>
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

// Needs at least one point, since the box starts from the first one.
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

// Tests the box grown by the reach, not the outline, so a diagonal line is hit anywhere in its
// box. The bounds are sorted first because right may be less than left.
bool Inside(const WBBounds& bounds, WBCanvasPoint point) {
    const WBBounds b = Normalized({bounds.left, bounds.top}, {bounds.right, bounds.bottom});
    return point.x >= b.left - kReach && point.x <= b.right + kReach && point.y >= b.top - kReach &&
           point.y <= b.bottom + kReach;
}

bool DrawsFromPoints(uint32_t tool) {
    return tool == kWBKitLine || tool == kWBKitFreehand || tool == kWBKitBezier ||
           tool == kWBKitClosedBezier;
}

// The pointer's trail is kept for these.
bool FollowsTrail(uint32_t tool) {
    return tool == kWBKitFreehand || tool == kWBKitBezier || tool == kWBKitClosedBezier;
}

// A tool that draws a new shape.
bool Draws(uint32_t tool) {
    // Tool numbers above kEditPoints double as kit types: AddDrawnShape stores the number as the
    // new shape's kind.
    return tool > static_cast<uint32_t>(WBTool::kEditPoints);
}

// One curve from the trail's first point to its last that passes through the points a third and
// two thirds along it: its four points, the middle two steering it.
std::vector<WBCanvasPoint> CurveThrough(const std::vector<WBCanvasPoint>& trail) {
    // The trail must not be empty. With 7 points the curve is made to pass through indexes 2 and
    // 4; with a single point all four results are that point, which AddDrawnShape then drops as
    // too small.
    const WBCanvasPoint p0 = trail.front();
    const WBCanvasPoint p3 = trail.back();
    const WBCanvasPoint q1 = trail[trail.size() / 3];
    const WBCanvasPoint q2 = trail[trail.size() * 2 / 3];
    const auto steer = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        // Solves the cubic for its control points, given its values at one third and two thirds.
        // Evenly spaced values 0, 10, 20, 30 give (180 - 180 + 60) / 6 = 10, and with the
        // arguments reversed 20, so a straight trail stays straight.
        return static_cast<int32_t>(std::lround((-5.0 * a + 18.0 * b - 9.0 * c + 2.0 * d) / 6.0));
    };
    return {p0,
            {steer(p0.x, q1.x, q2.x, p3.x), steer(p0.y, q1.y, q2.y, p3.y)},
            {steer(p3.x, q2.x, q1.x, p0.x), steer(p3.y, q2.y, q1.y, p0.y)},
            p3};
}

// A rectangle's outline as a closed path.
void Box(platform::CanvasPainter& painter, const WBBounds& b) {
    painter.MoveTo(b.left, b.top);
    painter.LineTo(b.right, b.top);
    painter.LineTo(b.right, b.bottom);
    painter.LineTo(b.left, b.bottom);
    painter.ClosePath();
}

// A handle the pointer can take: a small filled square round the point.
void Handle(platform::CanvasPainter& painter, WBCanvasPoint at) {
    Box(painter, {at.x - 3, at.y - 3, at.x + 3, at.y + 3});
    painter.Fill(false);
}

// Paints the board's units at the zoom's size.
class ZoomedPainter : public platform::CanvasPainter {
public:
    ZoomedPainter(platform::CanvasPainter& painter, double scale)
        : painter_(painter), scale_(scale) {}

    void SetColour(uint32_t rgb) override { painter_.SetColour(rgb); }
    void SetLineWidth(double width) override { painter_.SetLineWidth(width * scale_); }
    void SetDashed(bool dashed) override { painter_.SetDashed(dashed); }
    void MoveTo(double x, double y) override { painter_.MoveTo(x * scale_, y * scale_); }
    void LineTo(double x, double y) override { painter_.LineTo(x * scale_, y * scale_); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        painter_.CurveTo(x1 * scale_, y1 * scale_, x2 * scale_, y2 * scale_, x3 * scale_,
                         y3 * scale_);
    }
    void Ellipse(double x, double y, double width, double height) override {
        painter_.Ellipse(x * scale_, y * scale_, width * scale_, height * scale_);
    }
    void ClosePath() override { painter_.ClosePath(); }
    void Fill(bool keep) override { painter_.Fill(keep); }
    void Stroke() override { painter_.Stroke(); }
    void Text(double x, double y, const std::string& text, const std::string& face, double size,
              bool bold, bool italic) override {
        painter_.Text(x * scale_, y * scale_, text, face, size * scale_, bold, italic);
    }

private:
    platform::CanvasPainter& painter_;
    double scale_;
};

constexpr int32_t kLeastZoom = 25;
constexpr int32_t kMostZoom = 400;

}  // namespace

WBView::WBView(platform::DrawingCanvas& canvas, WBBoard& board, WBClipboard& clipboard,
               TextPrompt prompt)
    : canvas_(canvas), board_(board), clipboard_(clipboard), prompt_(std::move(prompt)) {
    canvas_.SetCanvasSize(kCanvasSize, kCanvasSize);
    // The canvas and the board both keep a way back to this view from here on. The destructor
    // takes both back through the same references, so canvas and board must outlive the view.
    canvas_.SetListener(this);
    board_.SetChangedHandler([this](bool cleared) { OnBoardChanged(cleared); });
}

WBView::~WBView() {
    canvas_.SetListener(nullptr);
    board_.SetChangedHandler(nullptr);
}

void WBView::SetEditable(bool editable) {
    editable_ = editable;
    // A view that turns read-only drops its gesture and selection at once, so a release that comes
    // later finds nothing pressed and changes nothing.
    if (!editable) {
        pressed_ = false;
        selection_.clear();
    }
    canvas_.SetDrawingCursor(editable && Draws(tool_));
    canvas_.Invalidate();
}

void WBView::SetTool(uint32_t tool) {
    tool_ = tool;
    // A gesture begun with one tool must not be finished by another: Release chooses what to do by
    // the tool of that moment.
    pressed_ = false;
    canvas_.SetDrawingCursor(editable_ && Draws(tool));
    canvas_.Invalidate();
}

// The first id of the selection stands for it. The result is null when nothing is selected or the
// id is no longer on the board, so callers check it.
WBShape* WBView::SelectedShape() const {
    return selection_.empty() ? nullptr : board_.Model().FindShape(selection_.front());
}

// In board order, bottom first.
std::vector<WBShape*> WBView::SelectedShapes() const {
    std::vector<WBShape*> shapes;
    for (const auto& shape : board_.Model().Shapes()) {
        // Shapes whose id is 0 cannot be told apart by id, so they are left out here, in hit
        // testing and in selecting.
        if (shape->wb_id != 0 && IsSelected(shape->wb_id)) {
            shapes.push_back(shape.get());
        }
    }
    return shapes;
}

// In the order of the selection, unlike SelectedShapes, which follows the board. Ids that no
// longer name a shape are skipped.
std::vector<WBShape*> WBView::ChosenShapes() const {
    std::vector<WBShape*> shapes;
    for (const uint32_t id : selection_) {
        if (WBShape* shape = board_.Model().FindShape(id)) {
            shapes.push_back(shape);
        }
    }
    return shapes;
}

bool WBView::IsSelected(uint32_t id) const {
    return std::find(selection_.begin(), selection_.end(), id) != selection_.end();
}

WBShape* WBView::ShapeAt(WBCanvasPoint point) const {
    const auto& shapes = board_.Model().Shapes();
    // Searched from the top down, so of overlapping shapes the one painted last is taken.
    for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
        if ((*shape)->wb_id != 0 && Inside((*shape)->bounds, point)) {
            return shape->get();
        }
    }
    return nullptr;
}

void WBView::SelectAll() {
    if (!editable_) {
        return;
    }
    selection_.clear();
    for (const auto& shape : board_.Model().Shapes()) {
        if (shape->wb_id != 0) {
            selection_.push_back(shape->wb_id);
        }
    }
    canvas_.Invalidate();
}

void WBView::DeleteSelected() {
    Edit([this] {
        if (const std::vector<WBShape*> shapes = SelectedShapes(); !shapes.empty()) {
            board_.Model().OnRemoveShapes(shapes);
        }
    });
}

void WBView::BringSelectedToFront() {
    Edit([this] {
        // Going bottom first keeps the chosen shapes in their order among themselves: with A and B
        // chosen from A, B, C, the board becomes B, C, A and then C, A, B.
        for (WBShape* shape : SelectedShapes()) {
            board_.Model().OnBringToFront(*shape);
        }
    });
}

void WBView::SendSelectedToBack() {
    Edit([this] {
        const std::vector<WBShape*> shapes = SelectedShapes();
        // Top first here, for the same reason: with B and C chosen from A, B, C, the board becomes
        // C, A, B and then B, C, A.
        for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
            board_.Model().OnSendToBack(**shape);
        }
    });
}

void WBView::FlipSelected(bool horizontal) {
    // Anchor 8: the centre stays where it is.
    Edit([&] {
        for (WBShape* shape : SelectedShapes()) {
            board_.Model().OnScaleShape(*shape, horizontal ? -1.0 : 1.0, horizontal ? 1.0 : -1.0,
                                        8);
        }
    });
}

void WBView::ArrangeSelected(WBArrange how) {
    // The offsets are worked out from the bounds as they were before any move, and matched to the
    // shapes by index, so both lists must keep the same order. The page's rectangle goes along as
    // the frame.
    const std::vector<WBShape*> shapes = ChosenShapes();
    std::vector<WBBounds> bounds;
    for (const WBShape* shape : shapes) {
        bounds.push_back(shape->bounds);
    }
    const std::vector<WBOffset> offsets =
        WBArrangeOffsets(how, bounds, {0, 0, page_width_, page_height_});
    Edit([&] {
        for (std::size_t n = 0; n < shapes.size(); ++n) {
            // A shape with no offset is left alone, so the model is not told of a move that
            // changes nothing.
            if (offsets[n] != WBOffset{}) {
                board_.Model().OnMoveShape(*shapes[n], offsets[n].dx, offsets[n].dy);
            }
        }
    });
}

void WBView::SameSizeSelected(WBSameSize how) {
    const std::vector<WBShape*> shapes = ChosenShapes();
    std::vector<WBBounds> bounds;
    for (const WBShape* shape : shapes) {
        bounds.push_back(shape->bounds);
    }
    // As in arranging, the factors come from the sizes before any scaling and are matched by
    // index; shapes whose factors equal the default are not touched.
    const std::vector<WBFactors> factors = WBSameSizeFactors(how, bounds);
    Edit([&] {
        for (std::size_t n = 0; n < shapes.size(); ++n) {
            if (factors[n] != WBFactors{}) {
                board_.Model().OnScaleShape(*shapes[n], factors[n].fx, factors[n].fy, 0);
            }
        }
    });
}

std::optional<WBTextFont> WBView::SelectedTextFont() const {
    for (const WBShape* shape : ChosenShapes()) {
        // The first text in selection order speaks for the whole selection. A weight of 700 or
        // more reads as bold and a missing point size as 12.
        if (shape->kit_type == kWBKitText) {
            return WBTextFont{shape->Text(kWBPropFontFace),
                              shape->Number(kWBPropPointSize, 12),
                              shape->Number(kWBPropFontWeight) >= 700,
                              shape->Number(kWBPropItalic) != 0,
                              shape->Number(kWBPropUnderline) != 0,
                              shape->Number(kWBPropStrikeOut) != 0};
        }
    }
    return std::nullopt;
}

void WBView::SetSelectedTextFont(const WBTextFont& font) {
    const std::pair<uint32_t, WBPropertyValue> properties[] = {
        {kWBPropFontFace, font.face},
        {kWBPropPointSize, int32_t{font.points}},
        {kWBPropFontWeight, int32_t{font.bold ? 700 : 400}},
        {kWBPropItalic, int32_t{font.italic}},
        {kWBPropUnderline, int32_t{font.underline}},
        {kWBPropStrikeOut, int32_t{font.strike_out}},
    };
    Edit([&] {
        for (WBShape* shape : SelectedShapes()) {
            if (shape->kit_type != kWBKitText) {
                continue;
            }
            // Only what differs: the peer's flags are turned, not set.
            for (const auto& [property, value] : properties) {
                const auto held = shape->properties.find(property);
                // A property the shape does not hold counts as already being 0 or 400. Turning
                // italic off on a text that never had it therefore sends nothing, while a face or
                // a size of 12 that is not held yet is sent.
                const bool same = held != shape->properties.end()
                                      ? held->second == value
                                      : value == WBPropertyValue{int32_t{0}} ||
                                            value == WBPropertyValue{int32_t{400}};
                if (!same) {
                    board_.Model().OnPropertyChanged(*shape, property, value);
                }
            }
        }
    });
}

void WBView::CopySelected() {
    // Whole shapes are copied by value, so later edits on the board do not reach the clipboard. An
    // empty selection leaves the clipboard as it was.
    std::vector<WBShape> copies;
    for (const WBShape* shape : SelectedShapes()) {
        copies.push_back(*shape);
    }
    if (editable_ && !copies.empty()) {
        clipboard_.Put(std::move(copies));
    }
}

void WBView::CutSelected() {
    // The copy must come first, because deleting empties the selection it is taken from.
    CopySelected();
    DeleteSelected();
}

void WBView::Paste() {
    if (!editable_ || clipboard_.Empty()) {
        return;
    }
    std::vector<uint32_t> pasted;
    Edit([&] {
        for (WBShape& copy : clipboard_.Take()) {
            // With an id of its own the copy keeps its style.
            copy.wb_id = board_.Model().NextId();
            // The id is noted before the copy is moved from in the next statement.
            pasted.push_back(copy.wb_id);
            board_.Model().AddShape(std::make_unique<WBShape>(std::move(copy)));
        }
    });
    // The pasted shapes replace the former selection once they are on the board; set earlier,
    // their ids would be dropped by the pruning as unknown.
    selection_ = std::move(pasted);
    canvas_.Invalidate();
}

void WBView::ClearBoard() {
    // This goes past Edit, so it works on a read-only view too. The change handler is then run
    // directly with the cleared flag, which drops selection, gesture and trail.
    board_.Clear();
    OnBoardChanged(true);
}

// The gate for changes to shapes: nothing passes while the view is read-only. All that the
// callable does becomes one history step. Callers capture locals by reference, so the change has
// to run before this returns. Edited follows even if the callable found nothing to do.
void WBView::Edit(const std::function<void()>& change) {
    if (!editable_) {
        return;
    }
    board_.History().Edit(change);
    Edited();
}

void WBView::Undo() {
    if (editable_ && board_.History().Undo()) {
        Edited();
    }
}

void WBView::Redo() {
    if (editable_ && board_.History().Redo()) {
        Edited();
    }
}

void WBView::Edited() {
    // Pruned before the callback runs, so a listener that asks for the selection does not meet ids
    // of removed shapes.
    DropGoneFromSelection();
    canvas_.Invalidate();
    if (edited_) {
        edited_();
    }
}

void WBView::DropGoneFromSelection() {
    std::erase_if(selection_,
                  [this](uint32_t id) { return board_.Model().FindShape(id) == nullptr; });
}

void WBView::OnBoardChanged(bool cleared) {
    // A change that does not clear the board keeps the gesture and the selected shapes that still
    // exist, so drawing goes on while other changes arrive.
    if (cleared) {
        pressed_ = false;
        selection_.clear();
        trail_.clear();
    }
    DropGoneFromSelection();
    canvas_.Invalidate();
}

WBBounds WBView::DrawnArea() const {
    // A margin round the drawing, and never nothing.
    constexpr int32_t kMargin = 10;
    // The area starts at the origin and only grows. With a page 1000 wide, a shape ending at 300
    // gives a right edge of 310, and one ending at 995 gives 1000. The clamp needs its lower limit
    // to stay within the page, which SetPage keeps at 100 or more.
    WBBounds area{0, 0, 1, 1};
    for (const auto& shape : board_.Model().Shapes()) {
        const WBBounds& b = shape->bounds;
        area.right = std::clamp(std::max(b.left, b.right) + kMargin, area.right, page_width_);
        area.bottom = std::clamp(std::max(b.top, b.bottom) + kMargin, area.bottom, page_height_);
    }
    return area;
}

void WBView::SetZoom(int32_t percent) {
    zoom_ = std::clamp(percent, kLeastZoom, kMostZoom);
    // Multiplied before dividing, so the percentage is not lost to whole numbers: 250 at 30
    // percent is 75, where dividing first would give 60. The lower zoom limit also keeps OnPointer
    // from dividing by zero.
    canvas_.SetCanvasSize(page_width_ * zoom_ / 100, page_height_ * zoom_ / 100);
    canvas_.Invalidate();
}

void WBView::SetGrid(const WBGrid& grid) {
    grid_ = grid;
    // The spacing is a divisor in Snapped and the step of the loops in PaintGrid, so it must not
    // reach zero.
    grid_.spacing = std::clamp(grid.spacing, 2, 200);
    canvas_.Invalidate();
}

void WBView::SetPage(int32_t width, int32_t height) {
    page_width_ = std::clamp(width, 100, 4000);
    page_height_ = std::clamp(height, 100, 4000);
    // The canvas size depends on page and zoom together, so the current zoom is applied again.
    SetZoom(zoom_);
}

WBCanvasPoint WBView::Snapped(WBCanvasPoint point) const {
    if (!grid_.snap) {
        return point;
    }
    const auto snap = [this](int32_t value) {
        const int32_t half = grid_.spacing / 2;
        // Division cuts toward zero, so half a step is added away from zero to round to the
        // nearest line. With a spacing of 20, 29 becomes 39 and then 20, 30 becomes 40, and -13
        // becomes -23 and then -20.
        const int32_t shifted = value >= 0 ? value + half : value - half;
        return shifted / grid_.spacing * grid_.spacing;
    };
    return {snap(point.x), snap(point.y)};
}

void WBView::OnPaint(platform::CanvasPainter& canvas_painter) {
    ZoomedPainter zoomed(canvas_painter, zoom_ / 100.0);
    platform::CanvasPainter& painter =
        zoom_ == 100 ? canvas_painter : static_cast<platform::CanvasPainter&>(zoomed);
    // Painted from the bottom up: the grid lies under the shapes, and the selection, point handles
    // and unfinished stroke lie over them.
    PaintGrid(painter);
    for (const auto& shape : board_.Model().Shapes()) {
        PaintWBShape(*shape, painter);
    }
    PaintSelection(painter);
    PaintPoints(painter);
    PaintStroke(painter);
}

void WBView::PaintGrid(platform::CanvasPainter& painter) const {
    if (!grid_.shown) {
        return;
    }
    painter.SetColour(0xD8D8E8);
    painter.SetLineWidth(1);
    painter.SetDashed(false);
    // Starts one step in, so the page's own edges get no line. The lines of both directions gather
    // in one path that is stroked once.
    for (int32_t x = grid_.spacing; x < page_width_; x += grid_.spacing) {
        painter.MoveTo(x, 0);
        painter.LineTo(x, page_height_);
    }
    for (int32_t y = grid_.spacing; y < page_height_; y += grid_.spacing) {
        painter.MoveTo(0, y);
        painter.LineTo(page_width_, y);
    }
    painter.Stroke();
}

void WBView::PaintSelection(platform::CanvasPainter& painter) const {
    if (pressed_ && banding_) {
        const WBBounds band = Normalized(anchor_, current_);
        painter.SetColour(0x3060D0);
        painter.SetLineWidth(1);
        painter.SetDashed(true);
        Box(painter, band);
        painter.Stroke();
        painter.SetDashed(false);
        return;
    }
    const std::vector<WBShape*> shapes = SelectedShapes();
    // During a drag the shapes stay where the board has them and just their outlines follow the
    // pointer; Release makes the real change.
    const bool moving = pressed_ && !resizing_ && tool_ == static_cast<uint32_t>(WBTool::kSelect);
    const int32_t dx = moving ? current_.x - anchor_.x : 0;
    const int32_t dy = moving ? current_.y - anchor_.y : 0;
    painter.SetColour(0x3060D0);
    painter.SetLineWidth(1);
    for (const WBShape* shape : shapes) {
        WBBounds b = Normalized({shape->bounds.left, shape->bounds.top},
                                {shape->bounds.right, shape->bounds.bottom});
        b = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
        // While resizing, the top-left corner stays and the other corner follows the pointer.
        if (pressed_ && resizing_) {
            b.right = current_.x;
            b.bottom = current_.y;
        }
        painter.SetDashed(true);
        Box(painter, {b.left - 2, b.top - 2, b.right + 2, b.bottom + 2});
        painter.Stroke();
        painter.SetDashed(false);
        if (shapes.size() == 1) {
            // The one shape's sizing handle.
            Handle(painter, {b.right, b.bottom});
        }
    }
}

// The shape being drawn, before it is on the board.
void WBView::PaintStroke(platform::CanvasPainter& painter) const {
    if (!pressed_ || !Draws(tool_)) {
        return;
    }
    WBShape preview;
    preview.kit_type = tool_;
    preview.properties[kWBPropLineColour] = int32_t{0x808080};
    preview.properties[kWBPropFillColour] = int32_t{0xFFFFFF};
    if (FollowsTrail(tool_)) {
        // Curve tools are previewed as the raw trail, since their curve is not computed until the
        // release.
        preview.kit_type = kWBKitFreehand;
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
    // The canvas's points at the zoom's size, made the board's own.
    const WBCanvasPoint point = Snapped({event.x * 100 / zoom_, event.y * 100 / zoom_});
    switch (event.action) {
        case platform::PointerAction::kPress:
            Press(point);
            break;
        case platform::PointerAction::kMove:
            // Moves count just between a press that set pressed_ and its release; the eraser and
            // the text tool leave it unset and do their work at the press.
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
            // Sizing is offered for a single selected shape, as its handle is. It is tested before
            // any hit, so the handle wins over a shape lying on the same spot.
            const WBShape* selected = selection_.size() == 1 ? SelectedShape() : nullptr;
            resizing_ = selected != nullptr &&
                        Near(point, {selected->bounds.right, selected->bounds.bottom});
            const WBShape* hit = resizing_ ? nullptr : ShapeAt(point);
            // Pressing a shape that is already selected keeps the whole selection, so several
            // shapes can be dragged together.
            if (hit != nullptr && !IsSelected(hit->wb_id)) {
                selection_ = {hit->wb_id};
            }
            // Pressed where no shape is, the pointer draws a band round those to select.
            banding_ = !resizing_ && hit == nullptr;
            if (banding_) {
                selection_.clear();
            }
            pressed_ = true;
            break;
        }
        case WBTool::kEraser:
            if (WBShape* hit = ShapeAt(point)) {
                Edit([&] { board_.Model().OnRemoveShape(*hit); });
            }
            break;
        case WBTool::kText:
            // False means the view was destroyed while the prompt was open, so no member may be
            // touched any more, not even to repaint.
            if (!AddText(point)) {
                return;
            }
            break;
        case WBTool::kEditPoints:
            PressPoint(point);
            break;
        default:
            pressed_ = true;
            break;
    }
    canvas_.Invalidate();
}

void WBView::Drag(WBCanvasPoint point) {
    current_ = point;
    // Repeated positions are left out; with snapping on, many moves land on the same grid point.
    if (FollowsTrail(tool_) && (trail_.empty() || !(trail_.back() == point))) {
        trail_.push_back(point);
    }
    canvas_.Invalidate();
}

void WBView::Release(WBCanvasPoint point) {
    // The last position joins the trail before the shape is built from it.
    Drag(point);
    pressed_ = false;
    if (Draws(tool_)) {
        AddDrawnShape(point);
    } else if (tool_ == static_cast<uint32_t>(WBTool::kEditPoints)) {
        // The shape may have gone from the board during the drag; then no edit is made, but the
        // dragged index is still reset.
        if (WBShape* shape = SelectedShape(); shape != nullptr && dragged_point_ >= 0) {
            // Points share the handle numbers of OnResizeShape with the corners, counted up from
            // kWBFirstPointHandle.
            const auto handle = static_cast<uint16_t>(kWBFirstPointHandle + dragged_point_);
            Edit([&] { board_.Model().OnResizeShape(*shape, handle, point); });
        }
        dragged_point_ = -1;
    } else if (banding_) {
        banding_ = false;
        SelectWithin(Normalized(anchor_, point));
    } else if (WBShape* shape = SelectedShape(); shape != nullptr && resizing_) {
        Edit([&] { board_.Model().OnResizeShape(*shape, kBottomRight, point); });
    } else if (point.x != anchor_.x || point.y != anchor_.y) {
        Edit([&] {
            board_.Model().OnMoveShapes(SelectedShapes(), point.x - anchor_.x, point.y - anchor_.y);
        });
    }
    resizing_ = false;
    canvas_.Invalidate();
}

// Takes the selected shape's point that lies there, or selects the shape there.
void WBView::PressPoint(WBCanvasPoint point) {
    // The gesture starts only if a point is near enough; the first such point in the list wins. A
    // press elsewhere just changes the selection, and shapes without points cannot be selected
    // here.
    dragged_point_ = -1;
    if (const WBShape* selected = selection_.size() == 1 ? SelectedShape() : nullptr) {
        for (std::size_t n = 0; n < selected->points.size(); ++n) {
            if (Near(point, selected->points[n])) {
                dragged_point_ = static_cast<int32_t>(n);
                pressed_ = true;
                return;
            }
        }
    }
    const WBShape* hit = ShapeAt(point);
    selection_.clear();
    if (hit != nullptr && !hit->points.empty()) {
        selection_ = {hit->wb_id};
    }
}

void WBView::PaintPoints(platform::CanvasPainter& painter) const {
    const WBShape* shape = selection_.size() == 1 ? SelectedShape() : nullptr;
    if (shape == nullptr || tool_ != static_cast<uint32_t>(WBTool::kEditPoints)) {
        return;
    }
    painter.SetColour(0x3060D0);
    for (std::size_t n = 0; n < shape->points.size(); ++n) {
        // The dragged point is shown at the pointer, the others where the board still has them.
        const WBCanvasPoint at =
            static_cast<int32_t>(n) == dragged_point_ && pressed_ ? current_ : shape->points[n];
        Handle(painter, at);
    }
}

void WBView::SelectWithin(const WBBounds& band) {
    selection_.clear();
    for (const auto& shape : board_.Model().Shapes()) {
        const WBBounds b = Normalized({shape->bounds.left, shape->bounds.top},
                                      {shape->bounds.right, shape->bounds.bottom});
        // A shape must lie wholly within the band; touching its edge still counts.
        if (shape->wb_id != 0 && b.left >= band.left && b.right <= band.right &&
            b.top >= band.top && b.bottom <= band.bottom) {
            selection_.push_back(shape->wb_id);
        }
    }
}

void WBView::AddDrawnShape(WBCanvasPoint end) {
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = tool_;
    if (DrawsFromPoints(tool_)) {
        if (tool_ == kWBKitFreehand) {
            shape->points = trail_;
        } else if (tool_ == kWBKitLine) {
            shape->points = {anchor_, end};
        } else {
            shape->points = CurveThrough(trail_);
        }
        // Taken from the points, not from press and release, so a loop that ends where it began
        // keeps its extent. For curves the steering points count too.
        shape->bounds = Around(shape->points);
    } else {
        shape->bounds = Normalized(anchor_, end);
    }
    trail_.clear();
    const WBBounds& b = shape->bounds;
    // Both sides must be short: 2 by 0 is dropped, while an upright line of 0 by 40 is kept.
    if (b.right - b.left < kLeastExtent && b.bottom - b.top < kLeastExtent) {
        return;
    }
    Edit([&] { board_.Model().AddShape(std::move(shape)); });
}

bool WBView::AddText(WBCanvasPoint point) {
    // Asked before the step begins: the peer's drawing may arrive while the prompt is open, and
    // the session may end (the step is then refused). The prompt is called from a copy, which
    // outlives this view.
    const TextPrompt prompt = prompt_;
    const LifeMark::Watch watch = life_.Take();
    const std::optional<std::string> text = prompt ? prompt() : std::nullopt;
    // Checked before anything else, as every later step uses members of the view.
    if (watch.Gone()) {
        return false;
    }
    if (!text || text->empty()) {
        return true;
    }
    auto shape = std::make_unique<WBShape>();
    shape->kit_type = kWBKitText;
    // An estimate from the length in bytes: 5 bytes give 65, a single one is raised to 40, and
    // from 109 on the width stays at 1200.
    const int32_t width = std::clamp(static_cast<int32_t>(text->size()) * 11 + 10, 40, 1200);
    shape->bounds = {point.x, point.y, point.x + width, point.y + 30};
    Edit([&] {
        WBShape& added = board_.Model().AddShape(std::move(shape));
        // Adding the shape and setting its caption share one step, so a single undo takes back
        // both.
        board_.Model().OnPropertyChanged(added, kWBPropCaption, *text);
    });
    return true;
}

}  // namespace torvex
