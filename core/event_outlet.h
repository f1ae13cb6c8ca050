#pragma once

#include <functional>
#include <memory>

#include "commands/core_event.h"
#include "commands/report_callbacks.h"
#include "foundation/q_lock.h"

namespace torvex {

// Where the core's events leave for the user interface: the sink it installed, under its own
// lock. A delivery calls the sink under that lock, so that deliveries never overlap and a sink
// being replaced is never called half-way.
class EventOutlet {
public:
    void Install(void* context, EventSink::Function function);
    // Builds the event only when a sink is installed, then hands it over.
    void Deliver(const std::function<std::unique_ptr<CoreEvent>()>& build);
    // Whether the user interface takes events now.
    bool TakesEvents() const;

private:
    mutable qLock lock_;
    EventSink sink_;  // guarded by lock_
};

}  // namespace torvex
