#include "shell/c_bi_splitter_wnd.h"

#include <algorithm>
#include <utility>

namespace torvex {
namespace {

bool ValidPane(int index) {
    return index == 0 || index == 1;
}

}  // namespace

using platform::ChildWindow;
using platform::Rect;

CBiSplitterWnd::CBiSplitterWnd(platform::SplitterViewMaker maker, SplitterMetrics metrics,
                               SplitterColours colours)
    : maker_(std::move(maker)), colours_(colours), layout_(kSplitSideBySide, metrics) {}

CBiSplitterWnd::~CBiSplitterWnd() {
    if (parent_ != nullptr) {
        parent_->ForgetChild(this);
    }
    for (Child& child : children_) {
        if (child.splitter != nullptr) {
            child.splitter->parent_ = nullptr;
        }
        if (view_ != nullptr) {
            view_->RemoveChild(*child.window);
        }
    }
    children_.clear();
    if (view_ != nullptr) {
        view_->SetListener(nullptr);
    }
}

bool CBiSplitterWnd::Create(CBiSplitterWnd* parent, uint32_t style, int id) {
    if (view_ != nullptr || (parent != nullptr && parent->view_ == nullptr)) {
        return false;
    }
    layout_.SetStyle(style);
    view_ = maker_ ? maker_() : nullptr;
    if (view_ == nullptr) {
        return false;
    }
    view_->SetListener(this);
    if (parent != nullptr) {
        parent_ = parent;
        parent->AddChild(*this, id, this);
    }
    return true;
}

bool CBiSplitterWnd::SetPane(int index, uint32_t pane_style, const std::string& caption,
                             ChildWindow* window) {
    if (!ValidPane(index)) {
        return false;
    }
    SplitterPane& pane = layout_.Pane(index);
    pane.style = pane_style;
    pane.caption = caption;
    if (window != nullptr && view_ != nullptr) {
        AddChild(*window, std::nullopt);
        view_->PlaceChild(*window, pane.window_rect);
        pane_windows_[index] = window;
    }
    if (pane.visible && view_ != nullptr && !view_->IsShown()) {
        view_->Show(true);
    }
    SyncChildWindows();
    ActivatePane(index);
    return true;
}

bool CBiSplitterWnd::AdoptChild(std::unique_ptr<ChildWindow> window, int id) {
    if (window == nullptr || view_ == nullptr) {
        return false;
    }
    ChildWindow& adopted = *window;
    AddChild(adopted, id);
    FindChild(&adopted)->owned = std::move(window);
    return true;
}

CBiSplitterWnd* CBiSplitterWnd::CreateSplitter(int id, uint32_t style) {
    if (view_ == nullptr) {
        return nullptr;
    }
    auto nested = std::make_unique<CBiSplitterWnd>(maker_, layout_.Metrics(), colours_);
    if (!nested->Create(this, style, id)) {
        return nullptr;
    }
    CBiSplitterWnd* made = nested.get();
    FindChild(made)->owned = std::move(nested);
    return made;
}

CBiSplitterWnd::Child* CBiSplitterWnd::FindChild(const ChildWindow* window) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Child& child) { return child.window == window; });
    return it == children_.end() ? nullptr : &*it;
}

void CBiSplitterWnd::AddChild(ChildWindow& window, std::optional<int> id,
                              CBiSplitterWnd* splitter) {
    if (Child* known = FindChild(&window)) {
        if (id) {
            known->id = id;
        }
        return;
    }
    children_.push_back({&window, id, nullptr, splitter});
    view_->AddChild(window);
}

void CBiSplitterWnd::ForgetChild(ChildWindow* window) {
    for (ChildWindow*& pane_window : pane_windows_) {
        if (pane_window == window) {
            pane_window = nullptr;
        }
    }
    if (view_ != nullptr) {
        view_->RemoveChild(*window);
    }
    // Only a child that is not ours goes on its own, so no owned pointer is dropped here.
    std::erase_if(children_, [&](const Child& child) { return child.window == window; });
}

void CBiSplitterWnd::ModifySplitterStyle(uint32_t remove, uint32_t add) {
    layout_.SetStyle((layout_.Style() & ~remove) | add);
    RecalcLayout();
}

uint32_t CBiSplitterWnd::GetPaneStyle(int index) const {
    return ValidPane(index) ? layout_.Pane(index).style : 0;
}

void CBiSplitterWnd::ModifyPaneStyle(int index, uint32_t remove, uint32_t add) {
    if (!ValidPane(index)) {
        return;
    }
    uint32_t& style = layout_.Pane(index).style;
    style = (style & ~remove) | add;
    RecalcLayout();
}

void CBiSplitterWnd::SetPaneWindowById(int id, int index) {
    ChildWindow* window = GetPaneWindowById(id);
    if (!ValidPane(index) || window == nullptr || view_ == nullptr) {
        return;
    }
    pane_windows_[index] = window;
    view_->PlaceChild(*window, layout_.Pane(index).window_rect);
    SyncChildWindows();
}

Rect CBiSplitterWnd::ClientRect() const {
    if (view_ == nullptr) {
        return {};
    }
    return {0, 0, view_->ClientWidth(), view_->ClientHeight()};
}

void CBiSplitterWnd::RecalcLayout() {
    if (view_ == nullptr) {
        return;
    }
    layout_.RecalcLayout(ClientRect());
    PlacePaneWindows();
    view_->Redraw();
}

void CBiSplitterWnd::PlacePaneWindows() {
    for (int i = 0; i < 2; ++i) {
        if (pane_windows_[i] != nullptr) {
            view_->PlaceChild(*pane_windows_[i], layout_.Pane(i).window_rect);
        }
    }
}

void CBiSplitterWnd::SyncChildWindows() {
    for (const Child& child : children_) {
        bool shown = false;
        for (int i = 0; i < 2; ++i) {
            const SplitterPane& pane = layout_.Pane(i);
            if (pane_windows_[i] == child.window && pane.visible && !pane.collapsed) {
                shown = true;
            }
        }
        if (child.window->IsShown() != shown) {
            child.window->Show(shown);
        }
    }
}

void CBiSplitterWnd::HidePaneWindow(ChildWindow* window) {
    for (int i = 0; i < 2; ++i) {
        if (window != nullptr && pane_windows_[i] == window) {
            HidePane(i);
        }
    }
}

void CBiSplitterWnd::ShowPaneWindow(ChildWindow* window) {
    for (int i = 0; i < 2; ++i) {
        if (window != nullptr && pane_windows_[i] == window) {
            ShowPane(i);
        }
    }
}

void CBiSplitterWnd::HidePane(int index) {
    if (!ValidPane(index) || view_ == nullptr) {
        return;
    }
    SplitterPane& pane = layout_.Pane(index);
    if (layout_.Pane(1 - index).visible) {
        pane.visible = false;
        layout_.SetBarShown(false);
        SyncChildWindows();
        RecalcLayout();
    } else if (parent_ != nullptr) {
        // The pane keeps its flag: it shows again with the splitter.
        parent_->HidePaneWindow(this);
    } else {
        pane.visible = false;
        SyncChildWindows();
        view_->Show(false);
    }
}

void CBiSplitterWnd::ShowPane(int index) {
    if (!ValidPane(index) || view_ == nullptr) {
        return;
    }
    SplitterPane& pane = layout_.Pane(index);
    SplitterPane& other = layout_.Pane(1 - index);
    const bool splitter_shown = IsSplitterVisible();
    if (pane.visible) {
        if (!splitter_shown) {
            RevealSplitter();
        }
        return;
    }
    pane.visible = true;
    if (other.visible && splitter_shown) {
        layout_.SetBarShown(true);
    }
    // The other pane's flag outlived its splitter being hidden; its window went with it.
    if (other.visible && !splitter_shown) {
        other.visible = false;
    }
    SyncChildWindows();
    if (!splitter_shown) {
        RevealSplitter();
    }
    RecalcLayout();
}

void CBiSplitterWnd::RevealSplitter() {
    if (parent_ != nullptr) {
        parent_->ShowPaneWindow(this);
    } else {
        view_->Show(true);
    }
}

void CBiSplitterWnd::TogglePaneCollapse(int index) {
    if (!ValidPane(index) || view_ == nullptr) {
        return;
    }
    SplitterPane& pane = layout_.Pane(index);
    SplitterPane& other = layout_.Pane(1 - index);
    if (pane.collapsed) {
        pane.collapsed = false;
        other.collapsed = false;
        SyncChildWindows();
        const bool stacked = layout_.Stacked();
        const Rect& first = layout_.Pane(0).pane_rect;
        const Rect& second = layout_.Pane(1).pane_rect;
        if (index == 0) {
            SetFirstPaneSize(stacked ? first.bottom : first.right);
        } else {
            SetFirstPaneSize((stacked ? second.top : second.left) - layout_.BarWidth());
        }
    } else {
        pane.collapsed = true;
        other.collapsed = false;
        SyncChildWindows();
        RecalcLayout();
    }
}

void CBiSplitterWnd::ActivatePane(int index) {
    // A child window has no activation of its own on the desktop; the pane is remembered for
    // the callers that ask which one it was.
    if (ValidPane(index)) {
        active_pane_ = index;
    }
}

bool CBiSplitterWnd::IsPaneVisible(int index) const {
    return ValidPane(index) && layout_.Pane(index).visible && IsSplitterVisible();
}

bool CBiSplitterWnd::IsSplitterVisible() const {
    return view_ != nullptr && view_->IsShown();
}

ChildWindow* CBiSplitterWnd::GetPaneWindowById(int id) const {
    for (const Child& child : children_) {
        if (child.id == id) {
            return child.window;
        }
    }
    return nullptr;
}

void CBiSplitterWnd::SetSplitterWidth(int pixels) {
    layout_.SetBarWidth(pixels);
    RecalcLayout();
}

void CBiSplitterWnd::SetFirstPaneSize(int pixels) {
    layout_.SetFirstPaneSize(pixels, ClientRect());
    RecalcLayout();
}

ChildWindow* CBiSplitterWnd::GetPane(int index) const {
    return ValidPane(index) ? pane_windows_[index] : nullptr;
}

void CBiSplitterWnd::Show(bool shown) {
    if (view_ != nullptr) {
        view_->Show(shown);
    }
}

void* CBiSplitterWnd::ToolkitWidget() {
    return view_ != nullptr ? view_->ToolkitWidget() : nullptr;
}

void CBiSplitterWnd::Placed(const Rect& rect) {
    if (view_ != nullptr) {
        view_->Placed(rect);
    }
}

SplitterButton& CBiSplitterWnd::ButtonFor(int hit) {
    if (hit >= kHitBarButton0) {
        return layout_.BarButton(hit - kHitBarButton0);
    }
    return layout_.Pane(hit - kHitCloseButton0).close_button;
}

void CBiSplitterWnd::OnViewSize(int width, int height) {
    if (width != 0 && height != 0) {
        RecalcLayout();
    }
}

void CBiSplitterWnd::OnViewPaint(platform::PaintList& paint) {
    paint = PaintBiSplitter(layout_, colours_, view_->ClientWidth(), view_->ClientHeight());
}

void CBiSplitterWnd::OnViewButtonDown(int x, int y) {
    view_->TakeFocus();
    if (capture_mode_ != kHitNothing) {
        return;
    }
    const int hit = layout_.HitTest(x, y);
    if (hit < kHitCloseButton0) {
        return;
    }
    capture_mode_ = hit;
    ButtonFor(hit).state = ButtonState::kPressed;
    view_->Redraw();
}

void CBiSplitterWnd::OnViewMouseMove(int x, int y) {
    if (capture_mode_ != kHitNothing) {
        SplitterButton& held = ButtonFor(capture_mode_);
        const ButtonState target =
            held.rect.Contains(x, y) ? ButtonState::kPressed : ButtonState::kNormal;
        if (held.state != target) {
            held.state = target;
            view_->Redraw();
        }
        return;
    }
    // One button changes per move, so leaving one and entering the next takes two moves.
    const int hit = layout_.HitTest(x, y);
    for (int code = kHitCloseButton0; code <= kHitBarButton0 + 1; ++code) {
        SplitterButton& button = ButtonFor(code);
        const ButtonState target = hit == code ? ButtonState::kHot : ButtonState::kNormal;
        if (button.state != target) {
            button.state = target;
            view_->Redraw();
            return;
        }
    }
}

void CBiSplitterWnd::OnViewButtonUp(int x, int y) {
    if (capture_mode_ == kHitNothing) {
        return;
    }
    const int held = capture_mode_;
    SplitterButton& button = ButtonFor(held);
    const bool over = button.rect.Contains(x, y);
    button.state = ButtonState::kNormal;
    capture_mode_ = kHitNothing;
    view_->Redraw();
    if (over) {
        if (held < kHitBarButton0) {
            HidePane(held - kHitCloseButton0);
        } else {
            TogglePaneCollapse(held - kHitBarButton0);
        }
    }
    if (active_pane_ != -1) {
        ActivatePane(active_pane_);
    }
}

void CBiSplitterWnd::OnViewMouseLeave() {
    bool changed = false;
    for (int code = kHitCloseButton0; code <= kHitBarButton0 + 1; ++code) {
        SplitterButton& button = ButtonFor(code);
        if (button.state != ButtonState::kNormal) {
            button.state = ButtonState::kNormal;
            changed = true;
        }
    }
    if (changed) {
        view_->Redraw();
    }
}

void CBiSplitterWnd::OnViewCaptureLost() {
    if (capture_mode_ == kHitNothing) {
        return;
    }
    ButtonFor(capture_mode_).state = ButtonState::kNormal;
    capture_mode_ = kHitNothing;
    view_->Redraw();
}

}  // namespace torvex
