#pragma once

#include <cstdint>
#include <string>

#include "platform/child_window.h"

namespace torvex::platform {

// What a canvas's listener paints with: paths in canvas coordinates, stroked or filled with the
// current colour (0xRRGGBB) and line width.
class CanvasPainter {
public:
    virtual ~CanvasPainter() = default;

    virtual void SetColour(uint32_t rgb) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetDashed(bool dashed) = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    // An ellipse inside the rectangle, as a closed part of the path.
    virtual void Ellipse(double x, double y, double width, double height) = 0;
    virtual void ClosePath() = 0;
    // Fills the path; keep leaves it for a following Stroke.
    virtual void Fill(bool keep) = 0;
    virtual void Stroke() = 0;
    // One line of text whose top-left is (x, y), in the face and size (points) given.
    virtual void Text(double x, double y, const std::string& text, const std::string& face,
                      double size, bool bold, bool italic) = 0;
};

enum class PointerAction { kPress, kMove, kRelease };

// The left button pressed, the pointer moved (with or without the button) or the button
// released, in canvas coordinates.
struct PointerEvent {
    PointerAction action = PointerAction::kMove;
    int32_t x = 0;
    int32_t y = 0;
    bool button_down = false;
};

// A surface the program paints on, larger than its window when need be (it scrolls), and that
// reports the pointer. User-interface thread only.
class DrawingCanvas : public ChildWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Paint everything; the surface was cleared to white.
        virtual void OnPaint(CanvasPainter& /*painter*/) {}
        virtual void OnPointer(const PointerEvent& /*event*/) {}
    };

    virtual void SetListener(Listener* listener) = 0;
    virtual void SetCanvasSize(int32_t width, int32_t height) = 0;
    // Paints again soon.
    virtual void Invalidate() = 0;
    // A cross-hair pointer for drawing, else the ordinary one.
    virtual void SetDrawingCursor(bool drawing) = 0;
    // Paints the canvas's top-left width x height on white into a PNG file; false when the file
    // cannot be written.
    virtual bool SaveImage(const std::string& path, int32_t width, int32_t height) = 0;
};

}  // namespace torvex::platform
