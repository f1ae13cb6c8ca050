#pragma once

#include <cstdint>
#include <string>

#include "platform/rect.h"
#include "platform/splitter_view.h"

namespace torvex {

// Splitter style bits.
inline constexpr uint32_t kSplitSideBySide = 0x01;  // vertical bar, pane 0 on the left
inline constexpr uint32_t kSplitStacked = 0x02;     // horizontal bar, pane 0 on top
inline constexpr uint32_t kSplitResizeMask = 0x1C;
inline constexpr uint32_t kSplitKeepSecond = 0x08;      // resizing keeps pane 1's extent
inline constexpr uint32_t kSplitKeepProportion = 0x10;  // resizing keeps the proportion
inline constexpr uint32_t kSplit3D = 0x20;  // shadow and highlight instead of the frame colour

// Pane style bits.
inline constexpr uint32_t kPaneBorderMask = 0x003;         // border width 0..2 (3 reserves 3)
inline constexpr uint32_t kPaneCaptionBorderMask = 0x00C;  // 0 none, 1 single, 2 double,
                                                           // 3 space only
inline constexpr uint32_t kPaneCaptionMask = 0x030;
inline constexpr uint32_t kPaneSmallCaption = 0x010;
inline constexpr uint32_t kPaneLargeCaption = 0x020;
inline constexpr uint32_t kPaneButtonLookMask = 0x1C0;
inline constexpr uint32_t kPaneButton3D = 0x040;
inline constexpr uint32_t kPaneButton3DDouble = 0x080;
inline constexpr uint32_t kPaneButtonFlat = 0x0C0;
inline constexpr uint32_t kPaneCloseButton = 0x200;
inline constexpr uint32_t kPaneBarButtonMask = 0xC00;
inline constexpr uint32_t kPaneBarButtonLarge = 0x400;
inline constexpr uint32_t kPaneBarButtonSmall = 0x800;

// What a point of the splitter's client area hits.
inline constexpr int kHitNothing = 0;
inline constexpr int kHitBar = 1;
inline constexpr int kHitCloseButton0 = 2;  // + pane index
inline constexpr int kHitBarButton0 = 4;    // + pane index

enum class ButtonState { kHot = 0, kPressed = 1, kNormal = 2 };

struct SplitterButton {
    platform::Rect rect;
    ButtonState state = ButtonState::kNormal;
};

struct SplitterPane {
    uint32_t style = 0;
    bool collapsed = false;
    bool visible = true;
    std::string caption;
    platform::Rect pane_rect;
    platform::Rect caption_rect;
    SplitterButton close_button;
    platform::Rect window_rect;  // where the pane's window sits
};

// Caption and caption-button sizes, in pixels.
struct SplitterMetrics {
    int small_caption_height = 15;
    int caption_height = 18;
    int button_width = 18;
    int button_height = 18;
};

// Where a two-pane splitter puts its panes, bar, captions and buttons, and which pane states
// it shows. Knows nothing of windows; the splitter window feeds it its client rectangle.
class BiSplitterLayout {
public:
    explicit BiSplitterLayout(uint32_t style = kSplitSideBySide, SplitterMetrics metrics = {});

    uint32_t Style() const { return style_; }
    void SetStyle(uint32_t style) { style_ = style; }
    bool Stacked() const { return (style_ & kSplitStacked) != 0; }
    bool ThreeD() const { return (style_ & kSplit3D) != 0; }
    const SplitterMetrics& Metrics() const { return metrics_; }

    SplitterPane& Pane(int index) { return panes_[index]; }
    const SplitterPane& Pane(int index) const { return panes_[index]; }

    int BarWidth() const { return bar_width_; }
    void SetBarWidth(int pixels) { bar_width_ = pixels; }
    const platform::Rect& BarRect() const { return bar_; }
    bool BarShown() const { return bar_shown_; }
    void SetBarShown(bool shown) { bar_shown_ = shown; }
    SplitterButton& BarButton(int index) { return bar_buttons_[index]; }
    const SplitterButton& BarButton(int index) const { return bar_buttons_[index]; }

    // First-pane extent, the extent saved for resizing, and the client extent it was saved at.
    int FirstExtent() const { return first_extent_; }
    int SavedExtent() const { return saved_extent_; }
    int TotalExtent() const { return total_extent_; }

    // Width of side-by-side panes, height of stacked ones.
    int ExtentOf(const platform::Rect& rect) const;

    // Places pane `index` on `rect`: caption, close button and window rectangle inside it.
    void CalcPaneLayout(int index, const platform::Rect& rect);
    // Both panes shown: divides the client rectangle at the first-pane extent.
    void LayoutSplit(const platform::Rect& client);
    void SetBarRect(const platform::Rect& bar);
    // Lays out whichever panes are visible and not collapsed on the client rectangle.
    void RecalcLayout(const platform::Rect& client);
    // A new first-pane extent, kept from a client of this size on; the caller lays out again.
    void SetFirstPaneSize(int pixels, const platform::Rect& client);

    // kHitNothing, kHitBar, a close button or a bar button.
    int HitTest(int x, int y) const;
    // The glyph on pane `index`'s bar button, by orientation and collapsed state.
    platform::SplitterGlyph BarGlyph(int index) const;

private:
    uint32_t style_;
    SplitterMetrics metrics_;
    SplitterPane panes_[2];
    int bar_width_ = 3;
    platform::Rect bar_;
    bool bar_shown_ = true;
    SplitterButton bar_buttons_[2];
    int first_extent_ = 0;
    int saved_extent_ = 0;
    int total_extent_ = 0;
};

}  // namespace torvex
