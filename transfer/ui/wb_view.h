#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing_canvas.h"
#include "shell/life_mark.h"
#include "transfer/wb_arrange.h"
#include "transfer/wb_board.h"
#include "transfer/wb_clipboard.h"

namespace torvex {

// What the pointer does on the board.
enum class WBTool : uint32_t {
    kSelect = 0,
    kEraser = 1,
    kText = 2,
    kEditPoints = 3,  // drags the points of a line, polyline, polygon, curve or freehand line
    kFreehand = kWBKitFreehand,
    kLine = kWBKitLine,
    kRectangle = kWBKitRect,
    kEllipse = kWBKitEllipse,
};

// The font of a text shape.
struct WBTextFont {
    std::string face;
    int32_t points = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    bool operator==(const WBTextFont&) const = default;
};

// The grid drawn under the shapes, and whether the pointer's points snap to it.
struct WBGrid {
    int32_t spacing = 20;
    bool shown = false;
    bool snap = false;
    bool operator==(const WBGrid&) const = default;
};

// The drawing canvas of one whiteboard window: paints the board's shapes and turns what the
// pointer does into shapes added, selected, moved, resized or erased on the board, which the
// board's model sends to the peer. Every change the user makes is one step of the board's
// history, to take back and do again. Read-only until the session is active. User-interface
// thread.
class WBView : private platform::DrawingCanvas::Listener {
public:
    // Asks the user for the text of a new text shape; nothing when the user cancels. Its loop may
    // close the window, this view with it.
    using TextPrompt = std::function<std::optional<std::string>()>;

    static constexpr int32_t kCanvasSize = 2000;

    // All must outlive the view.
    WBView(platform::DrawingCanvas& canvas, WBBoard& board, WBClipboard& clipboard,
           TextPrompt prompt);
    ~WBView() override;

    WBView(const WBView&) = delete;
    WBView& operator=(const WBView&) = delete;

    void SetEditable(bool editable);
    bool IsEditable() const { return editable_; }

    // Either a tool of its own or any shape kind of the kit.
    void SetTool(uint32_t tool);

    // The selected shapes' ids, the first chosen first.
    const std::vector<uint32_t>& Selection() const { return selection_; }
    void SelectAll();
    void DeleteSelected();
    void BringSelectedToFront();
    void SendSelectedToBack();
    void FlipSelected(bool horizontal);
    // Lines the selection up with its first shape, or on the page.
    void ArrangeSelected(WBArrange how);
    void SameSizeSelected(WBSameSize how);
    // The first selected text's font; nothing when no text is selected.
    std::optional<WBTextFont> SelectedTextFont() const;
    // Gives every selected text the font, as one step.
    void SetSelectedTextFont(const WBTextFont& font);
    // The selected shapes onto the clipboard (cut also takes them off the board); a paste adds
    // copies under new ids and selects them.
    void CopySelected();
    void CutSelected();
    void Paste();
    // Empties the board, also the peer's.
    void ClearBoard();

    // One step of the local user's: runs the change as one step of the board's history and
    // paints the board again. Nothing while the board is read-only.
    void Edit(const std::function<void()>& change);
    void Undo();
    void Redo();
    // Called after each step, taken back or done again, so that the window can show what is
    // left to take back.
    void SetEditedHandler(std::function<void()> edited) { edited_ = std::move(edited); }

    // The board changed: paint again (a clear also drops the selection and the stroke in hand).
    void OnBoardChanged(bool cleared);

    // The smallest area from the canvas's top-left that shows every shape.
    WBBounds DrawnArea() const;

    // How large the board is shown, in percent (25 to 400); the pointer's points are the
    // board's own at any size.
    void SetZoom(int32_t percent);
    int32_t Zoom() const { return zoom_; }
    // A spacing below 2 (or above 200) is taken as 2 (or 200).
    void SetGrid(const WBGrid& grid);
    const WBGrid& Grid() const { return grid_; }
    // The page the board's shapes lie on, and that centring centres on: 100 to 4000 each way.
    void SetPage(int32_t width, int32_t height);
    int32_t PageWidth() const { return page_width_; }
    int32_t PageHeight() const { return page_height_; }

    void OnPaint(platform::CanvasPainter& painter) override;
    void OnPointer(const platform::PointerEvent& event) override;

private:
    WBShape* SelectedShape() const;
    std::vector<WBShape*> SelectedShapes() const;
    // The same, in the order they were chosen.
    std::vector<WBShape*> ChosenShapes() const;
    bool IsSelected(uint32_t id) const;
    WBShape* ShapeAt(WBCanvasPoint point) const;
    void Press(WBCanvasPoint point);
    void Drag(WBCanvasPoint point);
    void Release(WBCanvasPoint point);
    // False when the view went while the prompt was open.
    bool AddText(WBCanvasPoint point);
    void AddDrawnShape(WBCanvasPoint end);
    void PressPoint(WBCanvasPoint point);
    void PaintPoints(platform::CanvasPainter& painter) const;
    // Selects the shapes that lie wholly in the band.
    void SelectWithin(const WBBounds& band);
    void PaintStroke(platform::CanvasPainter& painter) const;
    void PaintSelection(platform::CanvasPainter& painter) const;
    void PaintGrid(platform::CanvasPainter& painter) const;
    WBCanvasPoint Snapped(WBCanvasPoint point) const;
    void DropGoneFromSelection();
    void Edited();

    platform::DrawingCanvas& canvas_;
    WBBoard& board_;
    WBClipboard& clipboard_;
    TextPrompt prompt_;
    std::function<void()> edited_;
    bool editable_ = false;
    uint32_t tool_ = static_cast<uint32_t>(WBTool::kSelect);
    std::vector<uint32_t> selection_;
    int32_t zoom_ = 100;
    WBGrid grid_;
    int32_t page_width_ = kCanvasSize;
    int32_t page_height_ = kCanvasSize;

    // The stroke in hand.
    bool pressed_ = false;
    bool resizing_ = false;
    bool banding_ = false;        // a band is drawn round the shapes to select
    int32_t dragged_point_ = -1;  // the point of the selected shape that edit points drags
    WBCanvasPoint anchor_;
    WBCanvasPoint current_;
    std::vector<WBCanvasPoint> trail_;
    LifeMark life_;
};

}  // namespace torvex
