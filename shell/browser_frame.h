#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/frame.h"
#include "platform/message.h"
#include "platform/window_handle.h"
#include "shell/base_view.h"
#include "shell/browser_view.h"

namespace torvex {

// A window of its own for web pages, holding one BrowserView. The window manager makes, loads and
// destroys it. User-interface thread only.
class BrowserFrame : private platform::Frame::Listener, private platform::MessageTarget {
public:
    explicit BrowserFrame(const ViewContext& context)
        : context_(context), window_(context.loop, *this) {}
    ~BrowserFrame() override;

    BrowserFrame(const BrowserFrame&) = delete;
    BrowserFrame& operator=(const BrowserFrame&) = delete;

    // Set before LoadFrame: whether the frame has the frame menu, and whether it can be resized
    // and maximized.
    void SetMenuFlag(bool on) { menu_flag_ = on; }
    void SetResizableFlag(bool on) { resizable_flag_ = on; }
    // Marks the frame as the window manager's browser window: closing it hides it and then calls
    // close_slot, which destroys it.
    void SetBrowserSlot(std::function<void()> close_slot) { close_slot_ = std::move(close_slot); }

    // Makes the window, hidden, with its view; false when it cannot be made or is made already.
    bool LoadFrame();

    // Null before LoadFrame.
    BrowserView* GetActiveView() const { return view_.get(); }
    platform::Frame* Window() const { return frame_.get(); }
    // Receives kCloseMessage: the close button and the "Close" command.
    platform::WindowHandle Handle() const { return window_.Handle(); }

private:
    void OnCloseRequest() override;
    void OnMenuCommand(uint32_t command) override;
    void OnMessage(platform::Message& message) override;

    ViewContext context_;
    bool menu_flag_ = true;
    bool resizable_flag_ = true;
    std::function<void()> close_slot_;
    platform::MessageWindow window_;
    std::unique_ptr<platform::Frame> frame_;
    std::unique_ptr<BrowserView> view_;  // goes before the frame that shows it
};

}  // namespace torvex
