#include "shell/bi_splitter_paint.h"

#include <algorithm>

namespace torvex {
namespace {

using platform::PaintList;
using platform::PaintOp;
using platform::Rect;
using platform::Rgb;
using platform::SplitterGlyph;

constexpr Rgb kTextColour{0, 0, 0};
constexpr Rgb kGlyphColour{0, 0, 0};

Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

class Painter {
public:
    Painter(const BiSplitterLayout& layout, const SplitterColours& colours, PaintList& out)
        : layout_(layout), c_(colours), out_(out) {}

    void Fill(const Rect& rect, Rgb colour) {
        if (rect.IsEmpty()) {
            return;
        }
        PaintOp op;
        op.rect = rect;
        op.colour = colour;
        out_.push_back(op);
    }

    // One-pixel frame: top and left edges in one colour, right and bottom in the other.
    void Frame(const Rect& r, Rgb top_left, Rgb bottom_right) {
        Fill({r.left, r.top, r.right - 1, r.top + 1}, top_left);
        Fill({r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
        Fill({r.right - 1, r.top, r.right, r.bottom}, bottom_right);
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    }

    void Bar() {
        Fill(layout_.BarRect(), c_.face);
        for (int i = 0; i < 2; ++i) {
            const uint32_t style = layout_.Pane(i).style;
            if ((style & kPaneBarButtonMask) == 0) {
                continue;
            }
            const SplitterMetrics& m = layout_.Metrics();
            const int glyph_font = (style & kPaneBarButtonLarge) != 0 ? m.caption_height - 4
                                                                      : m.small_caption_height - 4;
            Button(layout_.BarButton(i), style, layout_.BarGlyph(i), glyph_font);
        }
    }

    void Pane(const SplitterPane& pane) {
        Border(pane);
        const uint32_t caption = pane.style & kPaneCaptionMask;
        if (caption != kPaneSmallCaption && caption != kPaneLargeCaption) {
            return;
        }
        Caption(pane);
        if ((pane.style & kPaneCloseButton) != 0) {
            const SplitterMetrics& m = layout_.Metrics();
            const int glyph_font =
                caption == kPaneLargeCaption ? m.caption_height - 4 : m.small_caption_height - 4;
            Button(pane.close_button, pane.style, SplitterGlyph::kClose, glyph_font);
        }
    }

private:
    void Border(const SplitterPane& pane) {
        const Rect& r = pane.pane_rect;
        switch (pane.style & kPaneBorderMask) {
            case 1:
                if (layout_.ThreeD()) {
                    Frame(r, c_.shadow, c_.highlight);
                } else {
                    Frame(r, c_.frame, c_.frame);
                }
                break;
            case 2:
                if (layout_.ThreeD()) {
                    Frame(r, c_.shadow, c_.highlight);
                    Frame(r.Deflated(1), c_.window_frame, c_.face);
                } else {
                    Frame(r, c_.frame, c_.frame);
                    Frame(r.Deflated(1), c_.frame, c_.frame);
                }
                break;
            default:  // none, or space reserved without a line
                break;
        }
    }

    void Caption(const SplitterPane& pane) {
        const int b = static_cast<int>(pane.style & kPaneBorderMask);
        const Rect r = Intersect(pane.caption_rect, pane.pane_rect.Deflated(b));
        Rect filled = r;
        switch ((pane.style & kPaneCaptionBorderMask) >> 2) {
            case 0:
                break;
            case 1:
                if (layout_.ThreeD()) {
                    Frame(r, c_.highlight, c_.shadow);
                    filled = r.Deflated(1);
                } else {
                    Fill({r.left, r.bottom - 1, r.right, r.bottom}, c_.frame);
                    filled.bottom -= 1;
                }
                break;
            case 2:
                if (layout_.ThreeD()) {
                    Frame(r, c_.highlight, c_.window_frame);
                    Frame(r.Deflated(1), c_.face, c_.shadow);
                    filled = r.Deflated(2);
                } else {
                    Fill({r.left, r.bottom - 1, r.right, r.bottom}, c_.frame);
                    Fill({r.left, r.bottom - 2, r.right, r.bottom - 1}, c_.frame);
                    filled.bottom -= 2;
                }
                break;
            default:  // space only
                return;
        }
        Fill(filled, c_.face);
        if (pane.caption.empty()) {
            return;
        }
        Rect text = filled;
        text.right -= pane.close_button.rect.Width();
        text.left += b;
        const SplitterMetrics& m = layout_.Metrics();
        const int font = (pane.style & kPaneCaptionMask) == kPaneLargeCaption
                             ? m.caption_height - 2
                             : m.small_caption_height - 2;
        if (text.IsEmpty()) {
            return;
        }
        PaintOp op;
        op.kind = PaintOp::Kind::kText;
        op.rect = text;
        op.colour = kTextColour;
        op.text = pane.caption;
        op.font_height = font;
        out_.push_back(op);
    }

    void Button(const SplitterButton& button, uint32_t pane_style, SplitterGlyph glyph,
                int glyph_font) {
        const Rect& r = button.rect;
        if (r.IsEmpty()) {
            return;
        }
        const uint32_t look = pane_style & kPaneButtonLookMask;
        if (button.state == ButtonState::kNormal || look == 0) {
            Fill(r, c_.face);
        } else if (button.state == ButtonState::kHot) {
            if (look == kPaneButton3D) {
                Frame(r, c_.highlight, c_.shadow);
                Fill(r.Deflated(1), c_.face);
            } else if (look == kPaneButton3DDouble) {
                Frame(r, c_.highlight, c_.window_frame);
                Frame(r.Deflated(1), c_.face, c_.shadow);
                Fill(r.Deflated(2), c_.face);
            } else {
                Frame(r, c_.hot_border, c_.hot_border);
                Fill(r.Deflated(1), c_.hot_fill);
            }
        } else {
            if (look == kPaneButton3D) {
                Frame(r, c_.shadow, c_.highlight);
                Fill(r.Deflated(1), c_.face);
            } else if (look == kPaneButton3DDouble) {
                Frame(r, c_.window_frame, c_.highlight);
                Frame(r.Deflated(1), c_.shadow, c_.face);
                Fill(r.Deflated(2), c_.face);
            } else {
                Frame(r, c_.frame, c_.frame);
                Fill(r.Deflated(1), c_.face);
            }
        }
        const Rect cell = GlyphCell(glyph, glyph_font, r);
        Fill(cell, c_.hot_fill);
        if (cell.IsEmpty()) {
            return;
        }
        PaintOp op;
        op.kind = PaintOp::Kind::kGlyph;
        op.rect = cell;
        op.colour = kGlyphColour;
        op.glyph = glyph;
        out_.push_back(op);
    }

    const BiSplitterLayout& layout_;
    const SplitterColours& c_;
    PaintList& out_;
};

}  // namespace

Rect GlyphCell(SplitterGlyph glyph, int font_height, const Rect& button) {
    // Close to the black boxes of the symbol font these glyphs come from: a cross one pixel
    // wider than high for its two-pixel strokes, and arrows half as deep as they are wide.
    const int n = std::max(3, font_height / 2);
    int width = n + 1;
    int height = n;
    if (glyph == SplitterGlyph::kLeftArrow || glyph == SplitterGlyph::kRightArrow) {
        width = (n + 1) / 2;
    } else if (glyph == SplitterGlyph::kUpArrow || glyph == SplitterGlyph::kDownArrow) {
        width = n;
        height = (n + 1) / 2;
    }
    const int left = button.left + (button.Width() - width) / 2;
    const int top = button.top + (button.Height() - height) / 2;
    return {left, top, left + width, top + height};
}

PaintList PaintBiSplitter(const BiSplitterLayout& layout, const SplitterColours& colours, int width,
                          int height) {
    PaintList out;
    Painter painter(layout, colours, out);
    painter.Fill({0, 0, width, height}, colours.face);
    if (layout.BarShown()) {
        painter.Bar();
    }
    for (int i = 0; i < 2; ++i) {
        const SplitterPane& pane = layout.Pane(i);
        if (pane.visible && !pane.collapsed) {
            painter.Pane(pane);
        }
    }
    return out;
}

}  // namespace torvex
