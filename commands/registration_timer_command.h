#pragma once

#include <cstdint>

#include "commands/core_command.h"

namespace torvex {

// Starts the provider accounts' registration and arms the provider timers; posted after a
// sign-in that started the provider agent.
class RegistrationTimerCommand : public CoreCommand {
public:
    explicit RegistrationTimerCommand(int32_t value)
        : CoreCommand(CMD_REGISTRATION_TIMER), value_(value) {}

    int32_t Value() const { return value_; }

private:
    int32_t value_;
};

}  // namespace torvex
