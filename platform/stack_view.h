#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_window.h"

namespace torvex::platform {

// One cell of a stack view's row: a window placed there, or a push button or a line of text
// that the view makes itself. Width 0 lets the cell take the width the row has to spare; any
// other width is fixed.
struct StackCell {
    enum class Kind { kWindow, kButton, kLabel };

    Kind kind = Kind::kWindow;
    ChildWindow* window = nullptr;  // kWindow; it must outlive its place in the view
    uint32_t id = 0;                // kButton and kLabel: what the listener and SetLabel name
    std::string text;               // kButton's caption, kLabel's first text
    std::string tooltip;            // kButton
    int32_t width = 0;
};

// A container that stacks rows of cells from top to bottom, each row and each cell with a
// border of 5 pixels. A row of height 0 takes the height the view has to spare; any other height
// is fixed. User-interface thread only.
class StackView : public ChildWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // A button of the view was pressed.
        virtual void OnButton(uint32_t /*id*/) {}
    };

    virtual void SetListener(Listener* listener) = 0;
    virtual void AddRow(const std::vector<StackCell>& cells, int32_t height) = 0;
    // Replaces the text of the label with that id; an unknown id changes nothing.
    virtual void SetLabel(uint32_t id, const std::string& text) = 0;
    // A disabled button is grayed and cannot be pressed.
    virtual void EnableButton(uint32_t id, bool enabled) = 0;
    // Shows or hides a window cell's window, and with it its border.
    virtual void ShowCell(const ChildWindow& window, bool shown) = 0;
};

}  // namespace torvex::platform
