#pragma once

#include <cstdint>
#include <string>

#include "platform/message.h"

namespace torvex {

// What a named notification is handed to: the window manager keeps one per notification name.
class ViewEventSink {
public:
    virtual ~ViewEventSink() = default;

    // Passes the notification on; true when it is on its way. An object handed over with it
    // belongs to the receiver from then on, and is destroyed with the notification when that is
    // not delivered.
    virtual bool Deliver(const std::string& /*name*/, uint32_t /*a*/, uint32_t /*b*/,
                         platform::Payload /*payload*/) {
        return false;
    }
};

}  // namespace torvex
