/*
 * Turns drawing into lines of text, so that a picture can be checked without a display. Paint
 * gives the listener a new RecordingPainter and returns the calls it recorded; SaveImage keeps
 * such a list with the path and size instead of writing an image.
 */
#include "platform/headless/headless_drawing_canvas.h"

#include <cstdio>

namespace torvex::platform {
namespace {

// Each number gets a space before it, so the result can follow the call's name directly; %g drops
// needless zeros, and 10.0 and 0.5 become " 10 0.5".
std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    for (const double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, " %g", value);
        text += number;
    }
    return text;
}

}  // namespace

void RecordingPainter::SetColour(uint32_t rgb) {
    // Just large enough for a value that uses all 32 bits: 7 characters, 8 digits and the closing
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, "colour %06x", rgb);
    calls.emplace_back(text);
}

void RecordingPainter::SetLineWidth(double width) {
    calls.push_back("width" + Numbers({width}));
}

void RecordingPainter::SetDashed(bool dashed) {
    calls.push_back(dashed ? "dashed" : "solid");
}

void RecordingPainter::MoveTo(double x, double y) {
    calls.push_back("move" + Numbers({x, y}));
}

void RecordingPainter::LineTo(double x, double y) {
    calls.push_back("line" + Numbers({x, y}));
}

void RecordingPainter::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    calls.push_back("curve" + Numbers({x1, y1, x2, y2, x3, y3}));
}

void RecordingPainter::Ellipse(double x, double y, double width, double height) {
    calls.push_back("ellipse" + Numbers({x, y, width, height}));
}

void RecordingPainter::ClosePath() {
    calls.emplace_back("close");
}

void RecordingPainter::Fill(bool keep) {
    calls.emplace_back(keep ? "fill keep" : "fill");
}

void RecordingPainter::Stroke() {
    calls.emplace_back("stroke");
}

void RecordingPainter::Text(double x, double y, const std::string& text, const std::string& face,
                            double size, bool bold, bool italic) {
    // The text goes last because it may hold spaces itself: "Hi" at 10, 20 in bold Sans of size 12
    // gives "text 10 20 12 Sans bold Hi".
    calls.push_back("text" + Numbers({x, y, size}) + " " + face + (bold ? " bold" : "") +
                    (italic ? " italic" : "") + " " + text);
}

std::vector<std::string> HeadlessDrawingCanvas::Paint() {
    RecordingPainter painter;
    // Without a listener the list is empty, which SaveImage still records as a success.
    if (listener_ != nullptr) {
        listener_->OnPaint(painter);
    }
    return painter.calls;
}

bool HeadlessDrawingCanvas::SaveImage(const std::string& path, int32_t width, int32_t height) {
    if (path.empty() || width <= 0 || height <= 0) {
        return false;
    }
    saved_.push_back({path, width, height, Paint()});
    return true;
}

void HeadlessDrawingCanvas::Pointer(PointerAction action, int32_t x, int32_t y, bool button_down) {
    if (listener_ != nullptr) {
        listener_->OnPointer({action, x, y, button_down});
    }
}

}  // namespace torvex::platform
