#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// A named timer fired: its work runs on the worker like every other core action.
class TimerCommand : public CoreCommand {
public:
    TimerCommand(std::string name, int32_t value)
        : CoreCommand(CMD_TIMER), name_(std::move(name)), value_(value) {}

    const std::string& GetName() const { return name_; }
    int32_t GetValue() const { return value_; }

private:
    std::string name_;
    int32_t value_;
};

}  // namespace torvex
