#pragma once

namespace torvex {

// What the window manager does with the window of a conversation (a chat or a whiteboard),
// whatever it shows. The manager owns the object; destroying it destroys the window. When the
// user closes the window, the frame asks the manager to close it, after the current message.
// User-interface thread only.
class ConversationFrame {
public:
    virtual ~ConversationFrame() = default;

    // Makes the window, hidden, with its view; false when it cannot be made.
    virtual bool LoadFrame() = 0;
    // Shows the window in front with the focus.
    virtual void Activate() = 0;
    // Shows the window minimised, without taking the focus.
    virtual void ShowMinimized() = 0;
    // The window's taskbar button flashes until the window comes to the front.
    virtual void Flash() = 0;
    // Shows a hidden window, restores a minimised one, else brings it to the front.
    virtual void Raise() = 0;
    virtual void Hide() = 0;
};

}  // namespace torvex
