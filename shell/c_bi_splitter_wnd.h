#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_window.h"
#include "platform/splitter_view.h"
#include "shell/bi_splitter_layout.h"
#include "shell/bi_splitter_paint.h"

namespace torvex {

// A child window that divides its client area between two panes, side by side or one above the
// other, with a bar between them. A pane holds one window (possibly another splitter), can be
// hidden and shown, can carry a caption with a close button, and can be collapsed against the
// edge with a button on the bar. A splitter whose last pane goes hides itself; inside another
// splitter it does so by hiding the pane that holds it there.
//
// Windows the splitter makes (CreatePaneWindow, CreateSplitter) are its own and go with it; a
// window handed to SetPane stays its owner's and must outlive its place in the pane.
class CBiSplitterWnd : public platform::ChildWindow, private platform::SplitterViewListener {
public:
    explicit CBiSplitterWnd(platform::SplitterViewMaker maker, SplitterMetrics metrics = {},
                            SplitterColours colours = {});
    ~CBiSplitterWnd() override;
    CBiSplitterWnd(const CBiSplitterWnd&) = delete;
    CBiSplitterWnd& operator=(const CBiSplitterWnd&) = delete;

    // Makes the splitter's window, hidden and without size. With a parent splitter it becomes
    // that splitter's child with this id; without one, the caller hosts it. False when no window
    // can be made, the parent has none, or this splitter has one already.
    bool Create(CBiSplitterWnd* parent, uint32_t style, int id);

    // Pane style and caption, and, when given, the pane's window (made a child of the splitter).
    // False only for a pane index other than 0 and 1.
    bool SetPane(int index, uint32_t pane_style, const std::string& caption,
                 platform::ChildWindow* window);

    // Takes a window as the splitter's own child with this id; null when there is none.
    template <class Window>
    Window* CreatePaneWindow(std::unique_ptr<Window> window, int id) {
        Window* made = window.get();
        return AdoptChild(std::move(window), id) ? made : nullptr;
    }
    // A nested splitter, owned by this one; null when its window cannot be made.
    CBiSplitterWnd* CreateSplitter(int id, uint32_t style);

    uint32_t GetSplitterStyle() const { return layout_.Style(); }
    void ModifySplitterStyle(uint32_t remove, uint32_t add);
    uint32_t GetPaneStyle(int index) const;
    void ModifyPaneStyle(int index, uint32_t remove, uint32_t add);
    // Puts the child with this id in the pane in place of its window; nothing when there is no
    // such child.
    void SetPaneWindowById(int id, int index);
    void RecalcLayout();
    void HidePaneWindow(platform::ChildWindow* window);
    void HidePane(int index);
    void ShowPane(int index);
    void ShowPaneWindow(platform::ChildWindow* window);
    void TogglePaneCollapse(int index);
    void ActivatePane(int index);
    int GetActivePane() const { return active_pane_; }
    bool IsPaneVisible(int index) const;
    bool IsSplitterVisible() const;
    platform::ChildWindow* GetPaneWindowById(int id) const;
    void SetSplitterWidth(int pixels);
    void SetFirstPaneSize(int pixels);
    platform::ChildWindow* GetPane(int index) const;

    const BiSplitterLayout& Layout() const { return layout_; }
    platform::SplitterView* View() const { return view_.get(); }

    void Show(bool shown) override;
    bool IsShown() const override { return IsSplitterVisible(); }
    void* ToolkitWidget() override;
    void Placed(const platform::Rect& rect) override;

private:
    struct Child {
        platform::ChildWindow* window = nullptr;
        std::optional<int> id;
        std::unique_ptr<platform::ChildWindow> owned;
        CBiSplitterWnd* splitter = nullptr;  // set for a nested splitter
    };

    bool AdoptChild(std::unique_ptr<platform::ChildWindow> window, int id);
    Child* FindChild(const platform::ChildWindow* window);
    void AddChild(platform::ChildWindow& window, std::optional<int> id,
                  CBiSplitterWnd* splitter = nullptr);
    // A child splitter that goes away on its own.
    void ForgetChild(platform::ChildWindow* window);
    platform::Rect ClientRect() const;
    void PlacePaneWindows();
    // Shows the windows of shown panes and hides every other child.
    void SyncChildWindows();
    void RevealSplitter();
    SplitterButton& ButtonFor(int hit);

    void OnViewSize(int width, int height) override;
    void OnViewPaint(platform::PaintList& paint) override;
    void OnViewButtonDown(int x, int y) override;
    void OnViewButtonUp(int x, int y) override;
    void OnViewMouseMove(int x, int y) override;
    void OnViewMouseLeave() override;
    void OnViewCaptureLost() override;

    platform::SplitterViewMaker maker_;
    SplitterColours colours_;
    BiSplitterLayout layout_;
    std::unique_ptr<platform::SplitterView> view_;
    CBiSplitterWnd* parent_ = nullptr;
    platform::ChildWindow* pane_windows_[2] = {nullptr, nullptr};
    std::vector<Child> children_;
    int active_pane_ = -1;
    int capture_mode_ = kHitNothing;  // the button held down, as its hit code
};

}  // namespace torvex
