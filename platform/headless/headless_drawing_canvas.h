#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drawing_canvas.h"

namespace torvex::platform {

// A painter that writes down every call, one line each ("line 10 20", "stroke", ...).
class RecordingPainter : public CanvasPainter {
public:
    void SetColour(uint32_t rgb) override;
    void SetLineWidth(double width) override;
    void SetDashed(bool dashed) override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void Ellipse(double x, double y, double width, double height) override;
    void ClosePath() override;
    void Fill(bool keep) override;
    void Stroke() override;
    void Text(double x, double y, const std::string& text, const std::string& face, double size,
              bool bold, bool italic) override;

    std::vector<std::string> calls;
};

// The display-free canvas: a test paints it into a recording and moves the pointer over it.
class HeadlessDrawingCanvas : public DrawingCanvas {
public:
    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }
    void SetListener(Listener* listener) override { listener_ = listener; }
    void SetCanvasSize(int32_t width, int32_t height) override {
        width_ = width;
        height_ = height;
    }
    void Invalidate() override {}
    void SetDrawingCursor(bool drawing) override { drawing_cursor_ = drawing; }
    // Keeps what would be saved: the path, the size and what the listener paints.
    bool SaveImage(const std::string& path, int32_t width, int32_t height) override;

    // What the listener paints now.
    std::vector<std::string> Paint();
    void Pointer(PointerAction action, int32_t x, int32_t y, bool button_down);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool DrawingCursor() const { return drawing_cursor_; }

    struct SavedImage {
        std::string path;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<std::string> painted;
    };
    const std::vector<SavedImage>& SavedImages() const { return saved_; }

private:
    Listener* listener_ = nullptr;
    bool shown_ = true;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool drawing_cursor_ = false;
    std::vector<SavedImage> saved_;
};

}  // namespace torvex::platform
