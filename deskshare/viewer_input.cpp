/*
 * Translates the viewer window's keys and pointer events into protocol messages. The free
 * functions keep no state and return the messages in the order they must be sent. PointerEmulation
 * is a state machine: idle, pending with one press held in saved_, or emulating the middle button.
 * Process and OnTimer move it between these states, and its events leave through hooks_.send.
 */
#include "deskshare/viewer_input.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace torvex {
namespace {

using platform::kViewerLeft;
using platform::kViewerMiddle;
using platform::kViewerRight;
using platform::ViewerPointer;
using platform::ViewerPointerKind;

constexpr uint32_t kShiftL = 0xFFE1;
constexpr uint32_t kShiftR = 0xFFE2;
constexpr uint32_t kControlL = 0xFFE3;
constexpr uint32_t kControlR = 0xFFE4;
constexpr uint32_t kAltL = 0xFFE9;
constexpr uint32_t kAltR = 0xFFEA;

// The dead keys the server can type.
constexpr uint32_t kDeadGrave = 0xFE50;
constexpr uint32_t kDeadTilde = 0xFE53;
constexpr uint32_t kDeadFirst = 0xFE50;
constexpr uint32_t kDeadLast = 0xFE8F;

// Latin-1 keysyms equal their character codes; the gap from 0x7F to 0x9F holds control codes.
bool Printable(uint32_t keysym) {
    return (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
}

}  // namespace

std::vector<KeyEventMessage> ViewerKeyEvents(const platform::ViewerKey& key) {
    // 0xFE50 to 0xFE53 pass; 0xFE54 to 0xFE8F send nothing.
    if (key.keysym >= kDeadFirst && key.keysym <= kDeadLast &&
        (key.keysym < kDeadGrave || key.keysym > kDeadTilde)) {
        return {};
    }
    // Control and Alt with q (0x71) are lifted, while with a function key (0xFFBE) they stay down,
    // so that such shortcuts still reach the server.
    const bool lift = key.left_control && (key.left_alt || key.right_alt) && Printable(key.keysym);
    if (!lift) {
        return {{key.down, key.keysym}};
    }
    std::vector<KeyEventMessage> events;
    if (key.left_control) {
        events.push_back({false, kControlL});
    }
    if (key.left_alt) {
        events.push_back({false, kAltL});
    }
    if (key.right_alt) {
        events.push_back({false, kAltR});
    }
    events.push_back({key.down, key.keysym});
    if (key.right_alt) {
        events.push_back({true, kAltR});
    }
    if (key.left_alt) {
        events.push_back({false, kAltL});
    }
    if (key.left_control) {
        events.push_back({false, kControlL});
    }
    return events;
}

// Nothing here records which modifiers are down, so all six are released regardless.
std::vector<KeyEventMessage> ModifierReleases() {
    return {{false, kAltL}, {false, kControlL}, {false, kShiftL},
            {false, kAltR}, {false, kControlR}, {false, kShiftR}};
}

std::vector<PointerEventMessage> ViewerPointerEvents(const ViewerPointer& pointer,
                                                     bool swap_buttons) {
    uint8_t mask = 0;
    if (pointer.buttons & kViewerLeft) {
        mask |= 1;
    }
    if (pointer.buttons & kViewerMiddle) {
        // RFB has left as 1, middle as 2 and right as 4: left and right together give 5, or 3 when
        // swapped.
        mask |= swap_buttons ? 4 : 2;
    }
    if (pointer.buttons & kViewerRight) {
        mask |= swap_buttons ? 2 : 4;
    }
    if (pointer.wheel > 0) {
        mask |= 8;
    } else if (pointer.wheel < 0) {
        mask |= 16;
    }
    // A bare cast would turn -1 into 65535, the far edge instead of the near one.
    const auto x = static_cast<uint16_t>(std::max(pointer.x, 0));
    const auto y = static_cast<uint16_t>(std::max(pointer.y, 0));
    if (pointer.wheel == 0) {
        return {{mask, x, y}};
    }
    return {{mask, x, y}, {0, x, y}};
}

bool PointerEmulation::Holds(const ViewerPointer& event) const {
    return event.kind == ViewerPointerKind::kPress &&
           ((event.button == kViewerLeft && !(event.buttons & kViewerRight)) ||
            (event.button == kViewerRight && !(event.buttons & kViewerLeft)));
}

bool PointerEmulation::Ends(const ViewerPointer& event) const {
    const bool released = event.kind == ViewerPointerKind::kRelease &&
                          (event.button == kViewerLeft || event.button == kViewerRight);
    // Each axis is measured alone from the held press: with a fuzz of 4, a distance of 4 keeps
    // waiting and 5 ends it.
    return released || std::abs(event.x - saved_.x) > fuzz_ || std::abs(event.y - saved_.y) > fuzz_;
}

bool PointerEmulation::PressesOther(const ViewerPointer& event) const {
    const uint32_t other = saved_.button == kViewerLeft ? kViewerRight : kViewerLeft;
    return event.kind == ViewerPointerKind::kPress && event.button == other;
}

void PointerEmulation::SendAsMiddle(ViewerPointer event) {
    event.buttons = (event.buttons & ~(kViewerLeft | kViewerRight)) | kViewerMiddle;
    hooks_.send(event);
}

void PointerEmulation::Flush() {
    pending_ = false;
    hooks_.stop_timer();
    hooks_.send(saved_);
}

bool PointerEmulation::Process(const ViewerPointer& event) {
    if (emulating_) {
        // Releasing one of the two keeps the middle button down; the first event with neither goes
        // out unchanged and ends the emulation.
        if (event.buttons & (kViewerLeft | kViewerRight)) {
            SendAsMiddle(event);
        } else {
            emulating_ = false;
            hooks_.send(event);
        }
        return true;
    }
    if (!pending_) {
        if (!Holds(event)) {
            hooks_.send(event);
            return true;
        }
        saved_ = event;
        // If the timer fails, pending_ stays false and the press is not sent.
        pending_ = hooks_.start_timer(timeout_ms_);
        return pending_;
    }
    // Tested before PressesOther, so the other button pressed too far away counts as a separate
    // press. The held press goes out first, at its own position, to keep the order.
    if (Ends(event)) {
        Flush();
        hooks_.send(event);
    } else if (PressesOther(event)) {
        pending_ = false;
        hooks_.stop_timer();
        emulating_ = true;
        SendAsMiddle(event);
    } else {
        ViewerPointer rest = event;
        // Small moves pass during the wait without the held button, or the server would see the
        // press before it is decided.
        rest.buttons &= ~saved_.buttons;
        hooks_.send(rest);
    }
    return true;
}

void PointerEmulation::OnTimer() {
    // A tick that arrives after the wait has ended must not send the saved press again.
    if (pending_) {
        Flush();
    }
}

}  // namespace torvex
