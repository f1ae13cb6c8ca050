#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/html_view.h"
#include "platform/message.h"
#include "platform/message_box.h"
#include "platform/window_handle.h"
#include "shell/life_mark.h"

namespace torvex {

class BaseView;

// In the field of that name, inside the form of that name, none of these characters may be
// typed or pasted.
struct ScreenInputFilter {
    std::string form_name;
    std::string field_name;
    std::string rejected_chars;
};

// A submitted form: field name to value, the first value of a name that occurs twice, and the
// pressed button's value under "submit".
using FormValues = std::map<std::string, std::string>;

// The field's value; empty when the form has no such field.
std::string FormValue(const FormValues& fields, const char* name);
// Whether the pressed button was "Cancel", in any letter case and with blanks, tabs and carriage
// returns around it.
bool PressedCancel(const FormValues& fields);

// What a screen knows of the view that hosts it.
struct ScreenHost {
    platform::WindowHandle window;  // where the screen's requests are posted
    platform::ChildWindow* window_object = nullptr;
    platform::HtmlView* html_control = nullptr;
    platform::MessageBox* message_box = nullptr;
};

// The controller of one HTML page. It builds the page text, reacts to what the user does in the
// page, to timers and to named notifications, and asks its host view for redraws, timers and
// closing by posting to it, so each request takes effect later on the user-interface thread,
// also when made from inside one of the screen's own handlers. Until a view hosts it, its
// requests go nowhere. Lives on the user-interface thread and belongs to the view that hosts it.
class Screen {
public:
    Screen() = default;
    virtual ~Screen() = default;

    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Builds the page and shows it; the view calls it when it takes the screen.
    virtual void Render() {}
    // A clicked link; false lets the view open it in the user's browser.
    virtual bool OnLink(const std::string& /*href*/) { return false; }
    // A subscribed notification. The screen may take the payload; what it leaves is destroyed.
    virtual void OnEvent(const std::string& /*name*/, uint32_t /*a*/, uint32_t /*b*/,
                         platform::Payload& /*payload*/) {}
    // The screen's timer fired; it has been stopped already.
    virtual void OnTimer(uint32_t /*id*/) {}
    virtual void OnSubmit(const FormValues& /*fields*/) {}
    virtual bool WantsScrollbars() { return true; }
    // Shows the page text.
    virtual void Redraw();
    // Message boxes owned by the host view, captioned with the program's name; without a host
    // nothing is shown, and AskYesNo gives -1. A box's loop runs whatever the program's messages
    // ask meanwhile, which may close the screen's window: AskYesNo then gives -1 too, and a
    // caller that goes on after a box takes a LifeWatch first and touches nothing once it says
    // the screen is gone.
    virtual void ShowError(const std::string& text);
    virtual void ShowError(int32_t message_id);
    virtual void ShowWarning(int32_t message_id);
    // platform::kAnswerYes or platform::kAnswerNo.
    virtual int AskYesNo(const std::string& text);
    virtual int AskYesNo(int32_t message_id);
    virtual void ShowInfo(int32_t message_id);
    virtual void ShowProcessing();
    virtual void HideProcessing();
    // The screen's one timer: fires once, ms after the last start.
    virtual void StartTimer(uint32_t ms);
    virtual void StopTimer();
    // Has the form submitted as if by its first submit button; submit_requested_ tells OnSubmit
    // that the program asked.
    virtual void SubmitForm(const std::string& form_name);
    virtual void CloseFrame();
    virtual void GotoAnchor(const std::string& anchor_name);
    // 1 turns the scroll bars on; 0 blanks the page and turns them off.
    virtual void ClearPage(uint8_t flag);
    // Enter was typed in the page, outside a multi-line field; it is not typed further.
    virtual void OnEnterKey() {}
    // True leaves Enter to the page, as a form expects: a single-line field sends its form as the
    // form's first submit button would, a link or button with the focus is followed or pressed.
    // OnEnterKey is then not called.
    virtual bool LeavesEnterToPage() const { return false; }
    virtual void OnBackspaceKey() {}
    // '0' to '9', '#' or '*' was typed; it is still typed into the field that has the focus.
    virtual void OnDialKey(char /*key*/) {}
    virtual bool CanClose() { return true; }
    // Whether a submission by the button "Cancel" closes the frame before OnSubmit sees it.
    virtual bool CloseOnCancel() { return true; }
    virtual bool HasLinkMenu(const std::string& /*href*/) { return false; }
    // x and y are screen coordinates.
    virtual void ShowLinkMenu(const std::string& /*href*/, int /*x*/, int /*y*/,
                              BaseView* /*view*/) {}
    // Whether a left click on the link opens its menu rather than following it.
    virtual bool IsLeftClickMenuLink(const std::string& /*href*/) { return false; }

    // Applies from the next page on.
    void AddInputFilter(const std::string& form_name, const std::string& field_name,
                        const std::string& rejected_chars);
    // The parent for the screen's dialogs; null until a view hosts the screen.
    platform::ChildWindow* GetHostWindow() const { return host_.window_object; }
    // Points every ":IMAGES:" of the page at the Images folder beside the program.
    static void ReplaceImagesPath(std::string& page);

    // For the host view.
    void AttachHost(const ScreenHost& host) { host_ = host; }
    const std::vector<std::unique_ptr<ScreenInputFilter>>& InputFilters() const {
        return input_filters_;
    }
    void ClearFilterWindows() { filter_windows_.clear(); }
    // Maps the field to the filter unless it is mapped already; true when it was mapped now.
    bool MapFilterWindow(platform::FieldId field, const ScreenInputFilter* filter);
    bool GetRejectedChars(platform::FieldId field, std::string& out) const;
    bool IsCharAllowed(platform::FieldId field, const std::string& text) const;
    const std::string& PageText() const { return page_text_; }
    const std::vector<std::string>& Subscriptions() const { return subscriptions_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // For the registry: the frame size of the screen table, for a screen that asks for none.
    void SetFrameSize(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
    }
    int32_t TimerId() const { return timer_id_; }
    // The screen key the registry made it for; empty for a screen made otherwise.
    const std::string& Key() const { return key_; }
    void SetKey(std::string_view key) { key_ = key; }

protected:
    platform::HtmlView* HtmlControl() const { return host_.html_control; }
    // Taken before a nested loop (a box, a menu, a file chooser): whether the screen is still
    // there once the loop returns.
    LifeMark::Watch LifeWatch() const { return life_.Take(); }

    // Set by the subclass: the page Redraw shows, the frame size it asks for, its timer's id,
    // and the notification names it receives.
    std::string page_text_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t timer_id_ = -1;
    uint8_t submit_requested_ = 0;
    std::vector<std::string> subscriptions_;

private:
    void Post(uint32_t id, uintptr_t wparam, intptr_t lparam, platform::Payload payload = {}) const;
    int Box(const std::string& text, platform::MessageIcon icon,
            platform::MessageButtons buttons) const;

    ScreenHost host_;
    std::vector<std::unique_ptr<ScreenInputFilter>> input_filters_;
    std::map<platform::FieldId, const ScreenInputFilter*> filter_windows_;
    std::string key_;
    LifeMark life_;
};

}  // namespace torvex
