#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// Ends the signed-in session: its handler resets the core and reports the reason.
class EndSessionCommand : public CoreCommand {
public:
    EndSessionCommand(int32_t reason, std::string text)
        : CoreCommand(CMD_END_SESSION), reason_(reason), text_(std::move(text)) {}

    // 0 the network check found the adapter gone, 1 the web service answered "SessionInvalid",
    // 2 the relay received a shutdown datagram.
    int32_t Reason() const { return reason_; }
    // Empty, or the text of the relay's shutdown datagram.
    const std::string& Text() const { return text_; }

private:
    int32_t reason_;
    std::string text_;
};

}  // namespace torvex
