#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing_canvas.h"
#include "transfer/wb_board.h"

namespace torvex {

// What the pointer does on the board.
enum class WBTool : uint32_t {
    kSelect = 0,
    kEraser = 1,
    kText = 2,
    kFreehand = kWBKitFreehand,
    kLine = kWBKitLine,
    kRectangle = kWBKitRect,
    kEllipse = kWBKitEllipse,
};

// The drawing canvas of one whiteboard window: paints the board's shapes and turns what the
// pointer does into shapes added, selected, moved, resized or erased on the board, which the
// board's model sends to the peer. Read-only until the session is active. User-interface thread.
class WBView : private platform::DrawingCanvas::Listener {
public:
    // Asks the user for the text of a new text shape; nothing when the user cancels.
    using TextPrompt = std::function<std::optional<std::string>()>;

    static constexpr int32_t kCanvasSize = 2000;

    // Both must outlive the view.
    WBView(platform::DrawingCanvas& canvas, WBBoard& board, TextPrompt prompt);
    ~WBView() override;

    WBView(const WBView&) = delete;
    WBView& operator=(const WBView&) = delete;

    void SetEditable(bool editable);
    bool IsEditable() const { return editable_; }

    // Either a tool of its own or any shape kind of the kit.
    void SetTool(uint32_t tool);

    // The selected shape's id; 0 for none.
    uint32_t Selected() const { return selected_; }
    void DeleteSelected();
    void BringSelectedToFront();
    void SendSelectedToBack();
    void FlipSelected(bool horizontal);
    // Empties the board, also the peer's.
    void ClearBoard();

    // The board changed: paint again (a clear also drops the selection and the stroke in hand).
    void OnBoardChanged(bool cleared);

    void OnPaint(platform::CanvasPainter& painter) override;
    void OnPointer(const platform::PointerEvent& event) override;

private:
    WBShape* SelectedShape() const;
    WBShape* ShapeAt(WBCanvasPoint point) const;
    void Press(WBCanvasPoint point);
    void Drag(WBCanvasPoint point);
    void Release(WBCanvasPoint point);
    void AddText(WBCanvasPoint point);
    void AddDrawnShape(WBCanvasPoint end);
    void PaintStroke(platform::CanvasPainter& painter) const;
    void PaintSelection(platform::CanvasPainter& painter) const;

    platform::DrawingCanvas& canvas_;
    WBBoard& board_;
    TextPrompt prompt_;
    bool editable_ = false;
    uint32_t tool_ = static_cast<uint32_t>(WBTool::kSelect);
    uint32_t selected_ = 0;

    // The stroke in hand.
    bool pressed_ = false;
    bool resizing_ = false;
    WBCanvasPoint anchor_;
    WBCanvasPoint current_;
    std::vector<WBCanvasPoint> trail_;
};

}  // namespace torvex
