#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_window.h"
#include "platform/rect.h"

namespace torvex::platform {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The small pictures on splitter buttons.
enum class SplitterGlyph { kLeftArrow, kRightArrow, kDownArrow, kUpArrow, kClose };

// One drawing step of a splitter, in client coordinates. Steps are drawn in order.
struct PaintOp {
    enum class Kind {
        kFill,   // rect filled with colour
        kText,   // text on one line, left aligned, centred vertically, cut with an ellipsis at
                 // the end, clipped to rect; font_height is the font's cell height in pixels
        kGlyph,  // glyph drawn in colour, filling rect
    };

    Kind kind = Kind::kFill;
    Rect rect;
    Rgb colour;
    std::string text;
    int font_height = 0;
    SplitterGlyph glyph = SplitterGlyph::kClose;

    bool operator==(const PaintOp&) const = default;
};

using PaintList = std::vector<PaintOp>;

// What a splitter view reports to the splitter that owns it. Pointer positions are in client
// coordinates; only the left button is reported.
class SplitterViewListener {
public:
    virtual ~SplitterViewListener() = default;

    virtual void OnViewSize(int width, int height) = 0;
    virtual void OnViewPaint(PaintList& paint) = 0;
    virtual void OnViewButtonDown(int x, int y) = 0;
    virtual void OnViewButtonUp(int x, int y) = 0;
    virtual void OnViewMouseMove(int x, int y) = 0;
    virtual void OnViewMouseLeave() = 0;
    // A press was held when the pointer grab ended without a release.
    virtual void OnViewCaptureLost() = 0;
};

// The toolkit window of a two-pane splitter: draws what its listener paints and holds any number
// of child windows, each where the splitter places it. It starts hidden and 0 x 0.
class SplitterView : public ChildWindow {
public:
    virtual void SetListener(SplitterViewListener* listener) = 0;

    // Makes the window a child of this one (taking it from any other container); its shown state
    // is kept. Removing a window that is no child does nothing.
    virtual void AddChild(ChildWindow& child) = 0;
    virtual void RemoveChild(ChildWindow& child) = 0;
    virtual void PlaceChild(ChildWindow& child, const Rect& rect) = 0;

    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    // Has the window painted again, through the listener.
    virtual void Redraw() = 0;
    virtual void TakeFocus() = 0;
};

// Makes the view of a new splitter; null when no window can be made.
using SplitterViewMaker = std::function<std::unique_ptr<SplitterView>()>;

}  // namespace torvex::platform
