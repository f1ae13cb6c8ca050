/*
 * Hands events to one installed sink: Deliver checks for it, builds the event with lock_ free,
 * then checks again under lock_ and drops the event if the sink went meanwhile.
 */
#include "core/event_outlet.h"

#include <mutex>
#include <utility>

namespace torvex {

void EventOutlet::Install(void* context, EventSink::Function function) {
    std::lock_guard lock(lock_);
    sink_ = {context, function};
}

void EventOutlet::Deliver(const std::function<std::unique_ptr<CoreEvent>()>& build) {
    if (!TakesEvents()) {
        return;
    }
    std::unique_ptr<CoreEvent> event = build();
    std::lock_guard lock(lock_);
    if (sink_.IsInstalled()) {
        sink_.function(sink_.context, std::move(event));
    }
}

bool EventOutlet::TakesEvents() const {
    std::lock_guard lock(lock_);
    return sink_.IsInstalled();
}

}  // namespace torvex
