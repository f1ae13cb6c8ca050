#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "im/chat_rich_edit.h"
#include "im/ui/chat_input_tools.h"
#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/loop.h"
#include "platform/stack_view.h"
#include "platform/ui_toolkit.h"

namespace torvex {

// The frame and controls every chat window is made of: the window with its menu bar, a stack of
// a header page, the transcript beside a participants page, a row of tool buttons, the input
// box with Send, and the status line. It makes them, lays them out, and takes them down in the
// order the toolkit needs: destroying it first lets go of the window's listeners and hides it,
// then the controls go. The chat window that holds it keeps it as its last member, so that
// nothing reaches the window while the rest of it is taken down. User-interface thread only.
class ChatFrame {
public:
    // Who hears the controls, and what the keys of the two chat controls do.
    struct Owner {
        platform::MessageTarget& messages;
        platform::Frame::Listener& frame;
        platform::HtmlView::Listener& header;
        platform::StackView::Listener& stack;
        std::function<void()> on_enter;            // Enter in the input box
        std::function<void()> on_input_key;        // any key in the input box; may be empty
        std::function<void()> on_transcript_menu;  // right button in the transcript
    };
    // The sizes that differ between the windows.
    struct Layout {
        int32_t header_height = 0;
        int32_t participants_width = 0;
        bool show_participants = false;
    };

    static constexpr uint32_t kSend = 1036;
    static constexpr uint32_t kStatusLine = 1168;

    ChatFrame() = default;
    ~ChatFrame();

    ChatFrame(const ChatFrame&) = delete;
    ChatFrame& operator=(const ChatFrame&) = delete;

    // Makes the hidden window with its controls; false when the toolkit cannot make one.
    bool Load(platform::UiToolkit& toolkit, platform::Loop& loop, Owner owner,
              std::vector<platform::MenuItem> menus);
    // Fills the stack: header, transcript and participants, the tools, input and Send, status;
    // the input box then has the window's keyboard.
    void LayOut(const Layout& layout, const std::vector<platform::StackCell>& tools);

    // Shows the window in front with the focus in the input box.
    void Activate();
    void Show();
    void Hide();
    // Posts message to the window's own queue, after the current message.
    void Post(uint32_t message) const;

    std::unique_ptr<platform::MessageWindow> window;
    std::unique_ptr<platform::Frame> frame;
    std::unique_ptr<platform::StackView> stack;
    std::unique_ptr<platform::HtmlView> header;
    std::unique_ptr<platform::HtmlView> participants;
    std::unique_ptr<ChatRichEdit> transcript;
    std::unique_ptr<ChatRichEdit> input;

private:
    std::unique_ptr<ChatKeyFilter> input_keys_;
    std::unique_ptr<ChatKeyFilter> transcript_keys_;
};

// The window manager's operations on a chat window (Interface is the window's own kind of
// ConversationFrame), answered by the window's ChatFrame.
template <class Interface>
class ChatFrameWindow : public Interface {
public:
    void Activate() override { parts_.Activate(); }
    void ShowMinimized() override { parts_.Show(); }
    void Flash() override { parts_.Show(); }
    void Raise() override { parts_.Show(); }
    void Hide() override { parts_.Hide(); }

protected:
    // parts is a member of the derived window, made after this base: only its address is kept.
    explicit ChatFrameWindow(ChatFrame& parts) : parts_(parts) {}

private:
    ChatFrame& parts_;
};

}  // namespace torvex
