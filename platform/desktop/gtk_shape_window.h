#pragma once

#include <memory>
#include <vector>

#include "platform/shape_window.h"

namespace torvex::platform {

// The shape window as a GTK drawing area that paints its outlines with cairo and nothing else,
// so the page under it shows between them.
class GtkShapeWindow : public ShapeWindow {
public:
    GtkShapeWindow();
    ~GtkShapeWindow() override;

    GtkShapeWindow(const GtkShapeWindow&) = delete;
    GtkShapeWindow& operator=(const GtkShapeWindow&) = delete;

    void Show(bool shown) override;
    bool IsShown() const override;
    void* ToolkitWidget() override;
    void SetOutlines(std::vector<FilledOutline> outlines) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
