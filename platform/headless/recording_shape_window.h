#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/rect.h"
#include "platform/shape_window.h"

namespace torvex::platform {

// What a display-free shape window was last told, kept after the window goes.
struct RecordedShapes {
    bool shown = true;
    Rect placed;
    std::vector<FilledOutline> outlines;
};

// A shape window without a display: it keeps its outlines, its place and its shown state.
class RecordingShapeWindow : public ShapeWindow {
public:
    explicit RecordingShapeWindow(std::shared_ptr<RecordedShapes> state)
        : state_(std::move(state)) {}

    void Show(bool shown) override { state_->shown = shown; }
    bool IsShown() const override { return state_->shown; }
    void Placed(const Rect& rect) override { state_->placed = rect; }
    void SetOutlines(std::vector<FilledOutline> outlines) override {
        state_->outlines = std::move(outlines);
    }

private:
    std::shared_ptr<RecordedShapes> state_;
};

}  // namespace torvex::platform
