#pragma once

#include <cstdint>

#include "commands/command_codes.h"

namespace torvex {

// Base of every command queued to the worker. A command owns everything it carries: its data is
// copied when it is built, so the poster can go on at once.
class CoreCommand {
public:
    explicit CoreCommand(uint32_t type) : type_(type) {}
    virtual ~CoreCommand() = default;

    CoreCommand(const CoreCommand&) = delete;
    CoreCommand& operator=(const CoreCommand&) = delete;

    uint32_t GetType() const { return type_; }

private:
    uint32_t type_;
};

}  // namespace torvex
