#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/child_window.h"
#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/loop.h"
#include "platform/message.h"
#include "platform/ui_toolkit.h"
#include "platform/window_handle.h"
#include "shell/screen.h"
#include "shell/screen_windows.h"
#include "shell/view_event_sink.h"

namespace torvex {

class ProcessingDlg;

// What the views and frames of the user interface are made with; everything must outlive them.
struct ViewContext {
    platform::Loop& loop;
    platform::UiToolkit& toolkit;
    ScreenWindows& windows;
};

// The window that shows one screen in an HTML view: it turns what the user does in the page into
// calls of the screen, the screen's posted requests into operations of the view, and the named
// notifications it receives into the screen's events. It owns its screen. Sits in a frame
// (BaseFrame) or in a pane of another window; user-interface thread only.
class BaseView : public platform::ChildWindow,
                 public ViewEventSink,
                 private platform::HtmlView::Listener,
                 private platform::MessageTarget {
public:
    explicit BaseView(const ViewContext& context);
    ~BaseView() override;

    BaseView(const BaseView&) = delete;
    BaseView& operator=(const BaseView&) = delete;

    // Once the view is in its place: the screen renders again and the frame is centred.
    virtual void OnInitialUpdate();

    // Takes the screen and shows it; a screen the view had before is dropped.
    void SetScreen(std::unique_ptr<Screen> screen);
    Screen* GetScreen() const { return screen_; }

    // Shows the page, with the screen's input filters on its fields.
    void ShowPage(const std::string& page);

    // Sizes the frame the view sits in and centres it on the desktop.
    void CenterFrame(int width, int height);
    void CenterFrameForScreen();

    bool CanClose() const;

    // Tabs of the main window's large pane: each tab keeps its own screen, made once.
    // SwitchScreen drops new_screen when the tab has one already.
    void SwitchScreen(int previous_tab, int new_tab, std::unique_ptr<Screen> new_screen);
    // Back to the screen of tab 0; the screens of the other tabs go.
    void ResetToFirstScreen();

    // Posts the notification to the view; the screen gets it from the view's queue.
    bool Deliver(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload payload) override;

    // Where the screen's close requests go (kCloseMessage).
    void SetFrameWindow(platform::WindowHandle frame) { frame_window_ = frame; }
    platform::WindowHandle FrameWindow() const { return frame_window_; }
    // The frame that CenterFrame sizes; null in a pane.
    void SetParentFrame(platform::Frame* frame) { parent_frame_ = frame; }
    // Whether taking a screen sizes and centres the frame; owners of pane views turn it off.
    void SetCentring(bool on) { centring_ = on; }

    platform::WindowHandle Handle() const { return window_.Handle(); }
    platform::HtmlView& HtmlControl() const { return *html_control_; }

    void Show(bool shown) override { html_control_->Show(shown); }
    bool IsShown() const override { return html_control_->IsShown(); }
    void* ToolkitWidget() override { return html_control_->ToolkitWidget(); }
    void Placed(const platform::Rect& rect) override { html_control_->Placed(rect); }

protected:
    // A form was submitted: a "Cancel" button closes the frame unless the screen objects, and
    // every other submission with a button goes to the screen.
    virtual void OnFormSubmit(const FormValues& fields);

private:
    // A named notification on its way through the view's queue.
    struct ViewEvent {
        std::string name;
        uint32_t a = 0;
        platform::Payload payload;
    };

    void Attach(Screen* screen);
    void Unregister(const Screen* screen);
    // Stops what runs for the attached screen: its timer, its processing dialog, its names.
    void LeaveScreen();
    void StopScreenTimer();
    void CloseProcessing();
    // Unregisters and deletes every screen the view holds.
    void DropScreens();

    void OnLinkClicked(const std::string& href, platform::ScreenPoint where) override;
    void OnLinkMenu(const std::string& href, platform::ScreenPoint where) override;
    void OnFormSubmitted(const platform::FormFields& fields) override;
    bool OnCharKey(char ch) override;

    void OnMessage(platform::Message& message) override;
    void OnViewClear(intptr_t scrollbars);
    void OnViewGotoAnchor(platform::Payload& payload);
    void OnViewClose();
    void OnViewSubmitForm(platform::Payload& payload);
    void OnViewTimer(uintptr_t stop, intptr_t ms);
    void OnViewProcessing(intptr_t close);
    void OnViewRedraw();
    void OnViewEvent(platform::Message& message);
    void OnTimer(uint32_t id);

    ViewContext context_;
    uint32_t timer_id_ = 0;
    std::unique_ptr<platform::HtmlView> html_control_;
    Screen* screen_ = nullptr;              // the attached one, held below
    std::unique_ptr<Screen> owned_screen_;  // outside tab mode
    std::map<int, std::unique_ptr<Screen>> tab_screens_;
    platform::WindowHandle frame_window_;
    platform::Frame* parent_frame_ = nullptr;
    bool centring_ = true;
    ProcessingDlg* processing_dialog_ = nullptr;
    // Lets a handler that ran a nested loop learn whether the view is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::MessageWindow window_;
};

}  // namespace torvex
