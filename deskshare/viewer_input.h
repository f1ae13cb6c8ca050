#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deskshare/rfb_codec.h"
#include "platform/viewer_window.h"

namespace torvex {

// The KeyEvents one key of the viewer's keyboard sends. A printable character typed with
// Control and Alt both down (AltGr on many layouts) is sent with those modifiers lifted around
// it, and right Alt pressed again after, so that the server types the character rather than a
// shortcut; dead keys other than the four the server knows send nothing.
std::vector<KeyEventMessage> ViewerKeyEvents(const platform::ViewerKey& key);

// What the viewer sends when its window loses the focus: every modifier released.
std::vector<KeyEventMessage> ModifierReleases();

// The PointerEvents one pointer event sends: the window's buttons as RFB bits (with the middle
// and right ones swapped when asked), and a wheel notch as its bit followed by mask 0.
std::vector<PointerEventMessage> ViewerPointerEvents(const platform::ViewerPointer& pointer,
                                                     bool swap_buttons);

// Lets left and right pressed together act as the middle button. A lone left or right press is
// held back for the timeout; the other one pressed meanwhile, near enough, turns both into the
// middle button until both are up again.
class PointerEmulation {
public:
    struct Hooks {
        std::function<void(const platform::ViewerPointer&)> send;
        std::function<bool(uint32_t milliseconds)> start_timer;
        std::function<void()> stop_timer;
    };

    PointerEmulation(uint32_t timeout_ms, uint32_t fuzz, Hooks hooks)
        : timeout_ms_(timeout_ms), fuzz_(static_cast<int>(fuzz)), hooks_(std::move(hooks)) {}

    // False when the timer could not be started: the window must close.
    bool Process(const platform::ViewerPointer& event);
    void OnTimer();
    bool Pending() const { return pending_; }

private:
    bool Holds(const platform::ViewerPointer& event) const;
    bool Ends(const platform::ViewerPointer& event) const;
    bool PressesOther(const platform::ViewerPointer& event) const;
    void SendAsMiddle(platform::ViewerPointer event);
    void Flush();

    const uint32_t timeout_ms_;
    const int fuzz_;
    Hooks hooks_;
    bool pending_ = false;
    bool emulating_ = false;
    platform::ViewerPointer saved_;
};

}  // namespace torvex
