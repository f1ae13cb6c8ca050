#pragma once

#include <optional>
#include <string>

struct _XDisplay;
union _XEvent;

namespace torvex::platform {

// The desktop's clipboard (the CLIPBOARD selection) for a connection that runs its own event
// loop: it owns the selection with text it was given and answers the programs that paste, and
// fetches the text of every other program that copies.
class X11Selection {
public:
    // Longest text taken from or given to another program.
    static constexpr std::size_t kMaxText = 1 << 20;

    // window: an unmapped window of the connection, through which the text travels.
    X11Selection(_XDisplay* display, unsigned long window);

    // Takes the clipboard with the text.
    void Own(const std::string& text);
    // Handles the event when it concerns the clipboard (true then); text another program
    // copied is put in copied.
    bool Handle(const _XEvent& event, std::optional<std::string>& copied);

private:
    void Request(unsigned long target, unsigned long time);
    void Answer(const _XEvent& event);
    void Fetch(const _XEvent& event, std::optional<std::string>& copied);

    _XDisplay* display_;
    unsigned long window_;
    int fixes_event_base_ = -1;
    unsigned long clipboard_ = 0;
    unsigned long targets_ = 0;
    unsigned long utf8_ = 0;
    unsigned long text_ = 0;
    unsigned long incr_ = 0;
    unsigned long property_ = 0;
    std::string owned_;
    bool owning_ = false;
};

}  // namespace torvex::platform
