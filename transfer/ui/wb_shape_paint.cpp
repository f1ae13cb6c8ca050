#include "transfer/ui/wb_shape_paint.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace torvex {
namespace {

struct Unit {
    double x;
    double y;
};

// The outlines of the kinds drawn in their rectangle, as fractions of its width and height.
constexpr Unit kRect[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr Unit kRoundRect[] = {{.1, 0}, {.9, 0}, {1, .1}, {1, .9},
                               {.9, 1}, {.1, 1}, {0, .9}, {0, .1}};
constexpr Unit kDiamond[] = {{.5, 0}, {1, .5}, {.5, 1}, {0, .5}};
constexpr Unit kTrapezoid[] = {{.25, 0}, {.75, 0}, {1, 1}, {0, 1}};
constexpr Unit kParallelogram[] = {{.25, 0}, {1, 0}, {.75, 1}, {0, 1}};
constexpr Unit kRightTriangle[] = {{0, 0}, {1, 1}, {0, 1}};
constexpr Unit kHexagon[] = {{.25, 0}, {.75, 0}, {1, .5}, {.75, 1}, {.25, 1}, {0, .5}};
constexpr Unit kPentagon[] = {{.5, 0}, {1, .38}, {.81, 1}, {.19, 1}, {0, .38}};
constexpr Unit kCross[] = {{.33, 0}, {.67, 0}, {.67, .33}, {1, .33}, {1, .67}, {.67, .67},
                           {.67, 1}, {.33, 1}, {.33, .67}, {0, .67}, {0, .33}, {.33, .33}};
constexpr Unit kCube[] = {{0, .25}, {.25, 0}, {1, 0}, {1, .75}, {.75, 1}, {0, 1}};
constexpr Unit kCorner[] = {{0, 0}, {.4, 0}, {.4, .6}, {1, .6}, {1, 1}, {0, 1}};
constexpr Unit kTopArrow[] = {{.5, 0}, {1, .4}, {.7, .4}, {.7, 1}, {.3, 1}, {.3, .4}, {0, .4}};
constexpr Unit kLeftRightArrow[] = {{0, .5}, {.25, 0}, {.25, .3}, {.75, .3}, {.75, 0},
                                    {1, .5}, {.75, 1}, {.75, .7}, {.25, .7}, {.25, 1}};
constexpr Unit kQuadArrow[] = {{.5, 0}, {.65, .15}, {.57, .15}, {.57, .43}, {.85, .43}, {.85, .35},
                               {1, .5}, {.85, .65}, {.85, .57}, {.57, .57}, {.57, .85}, {.65, .85},
                               {.5, 1}, {.35, .85}, {.43, .85}, {.43, .57}, {.15, .57}, {.15, .65},
                               {0, .5}, {.15, .35}, {.15, .43}, {.43, .43}, {.43, .15}, {.35, .15}};

std::span<const Unit> OutlineOf(uint32_t kit_type) {
    switch (kit_type) {
        case kWBKitRoundRect:
            return kRoundRect;
        case kWBKitDiamond:
            return kDiamond;
        case kWBKitTrapezoid:
            return kTrapezoid;
        case kWBKitParallelogram:
            return kParallelogram;
        case kWBKitRightTriangle:
            return kRightTriangle;
        case kWBKitHexagon:
            return kHexagon;
        case kWBKitPentagon:
            return kPentagon;
        case kWBKitCross:
            return kCross;
        case kWBKitCube:
            return kCube;
        case kWBKitCorner:
            return kCorner;
        case kWBKitTopArrow:
            return kTopArrow;
        case kWBKitLeftRightArrow:
            return kLeftRightArrow;
        case kWBKitQuadArrow:
            return kQuadArrow;
        default:
            return kRect;
    }
}

std::vector<Unit> FiveStar() {
    std::vector<Unit> points;
    for (int n = 0; n < 10; ++n) {
        const double radius = n % 2 == 0 ? .5 : .2;
        const double angle = -M_PI / 2 + n * M_PI / 5;
        points.push_back({.5 + radius * std::cos(angle), .5 + radius * std::sin(angle)});
    }
    return points;
}

bool IsOpenKind(uint32_t kit_type) {
    return kit_type == kWBKitLine || kit_type == kWBKitBezier || kit_type == kWBKitFreehand;
}

void Outline(const WBBounds& b, std::span<const Unit> outline, platform::CanvasPainter& painter) {
    const double w = b.right - b.left;
    const double h = b.bottom - b.top;
    for (std::size_t n = 0; n < outline.size(); ++n) {
        const double x = b.left + outline[n].x * w;
        const double y = b.top + outline[n].y * h;
        if (n == 0) {
            painter.MoveTo(x, y);
        } else {
            painter.LineTo(x, y);
        }
    }
    painter.ClosePath();
}

void Points(const std::vector<WBCanvasPoint>& points, platform::CanvasPainter& painter) {
    for (std::size_t n = 0; n < points.size(); ++n) {
        if (n == 0) {
            painter.MoveTo(points[n].x, points[n].y);
        } else {
            painter.LineTo(points[n].x, points[n].y);
        }
    }
}

// A chain of curves, each three points on from the one before; points that make no chain are
// joined by lines.
void Curves(const std::vector<WBCanvasPoint>& points, platform::CanvasPainter& painter) {
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) {
        Points(points, painter);
        return;
    }
    painter.MoveTo(points[0].x, points[0].y);
    for (std::size_t n = 1; n + 2 < points.size(); n += 3) {
        painter.CurveTo(points[n].x, points[n].y, points[n + 1].x, points[n + 1].y, points[n + 2].x,
                        points[n + 2].y);
    }
}

void Pen(const WBShape& shape, platform::CanvasPainter& painter) {
    painter.SetColour(WBPainterColour(static_cast<uint32_t>(shape.Number(kWBPropLineColour))));
    painter.SetLineWidth(std::max(1, shape.Number(kWBPropLineWidth, 1)));
    painter.SetDashed(shape.Number(kWBPropLineStyle) != 0);
}

void Fill(const WBShape& shape, platform::CanvasPainter& painter) {
    painter.SetColour(
        WBPainterColour(static_cast<uint32_t>(shape.Number(kWBPropFillColour, 0xFFFFFF))));
    painter.Fill(true);
}

void PaintText(const WBShape& shape, platform::CanvasPainter& painter) {
    const WBBounds& b = shape.bounds;
    Outline(b, kRect, painter);
    Fill(shape, painter);
    if (shape.Number(kWBPropNoBorder) == 0) {
        Pen(shape, painter);
        painter.Stroke();
    } else {
        painter.Fill(false);
    }
    painter.SetColour(WBPainterColour(static_cast<uint32_t>(shape.Number(kWBPropTextColour))));
    const std::string face = shape.Text(kWBPropFontFace);
    const double left = std::min(b.left, b.right) + 3;
    const double top = std::min(b.top, b.bottom) + 2;
    const int32_t points = shape.Number(kWBPropPointSize, 12);
    painter.Text(left, top, shape.Text(kWBPropCaption), face.empty() ? "Sans" : face, points,
                 shape.Number(kWBPropFontWeight) >= 700, shape.Number(kWBPropItalic) != 0);
    // Underline and strike-out across the box, at the line's foot and middle.
    const double height = points * 96.0 / 72.0;
    const double right = std::max(b.left, b.right) - 3;
    for (const auto& [property, y] : {std::pair{kWBPropUnderline, top + height * 1.1},
                                      std::pair{kWBPropStrikeOut, top + height * 0.6}}) {
        if (shape.Number(property) != 0) {
            painter.SetLineWidth(std::max(1.0, points / 12.0));
            painter.SetDashed(false);
            painter.MoveTo(left, y);
            painter.LineTo(right, y);
            painter.Stroke();
        }
    }
}

}  // namespace

uint32_t WBPainterColour(uint32_t board_colour) {
    return ((board_colour & 0xFF) << 16) | (board_colour & 0xFF00) | ((board_colour >> 16) & 0xFF);
}

void PaintWBShape(const WBShape& shape, platform::CanvasPainter& painter) {
    const uint32_t kind = shape.kit_type;
    if (kind == kWBKitText) {
        PaintText(shape, painter);
        return;
    }
    if (IsOpenKind(kind)) {
        if (kind == kWBKitBezier) {
            Curves(shape.points, painter);
        } else {
            Points(shape.points, painter);
        }
        Pen(shape, painter);
        painter.Stroke();
        return;
    }
    if (kind == kWBKitClosedBezier) {
        Curves(shape.points, painter);
        painter.ClosePath();
    } else if (kind == kWBKitPolygon || kind == kWBKitPolygon2) {
        Points(shape.points, painter);
        painter.ClosePath();
    } else if (kind == kWBKitEllipse) {
        const WBBounds& b = shape.bounds;
        painter.Ellipse(std::min(b.left, b.right), std::min(b.top, b.bottom),
                        std::abs(b.right - b.left), std::abs(b.bottom - b.top));
    } else if (kind == kWBKitFiveStar) {
        Outline(shape.bounds, FiveStar(), painter);
    } else {
        Outline(shape.bounds, OutlineOf(kind), painter);
    }
    Fill(shape, painter);
    Pen(shape, painter);
    painter.Stroke();
}

}  // namespace torvex
