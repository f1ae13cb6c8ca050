#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// What happened to a whiteboard session. For CEV_WB_DATA the texts are the key and the drawing
// data and the number its length; for the others, the peer, the key and the session's new state.
class WBSessionEvent : public CoreEvent {
public:
    WBSessionEvent(uint32_t type, std::string first, std::string second, uint32_t number)
        : CoreEvent(type), first(std::move(first)), second(std::move(second)), number(number) {}

    std::string first;
    std::string second;
    uint32_t number;
};

}  // namespace torvex
