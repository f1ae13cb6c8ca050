#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/commands/core_command.h"

namespace torvex {

// The body of a SIP NOTIFY from a peer: a presence or contact notification, with the port
// placeholders already filled in by the relay that deciphered it.
class IncomingNotifyCommand : public CoreCommand {
public:
    explicit IncomingNotifyCommand(std::string body)
        : CoreCommand(CMD_INCOMING_NOTIFY), body_(std::move(body)) {}

    const std::string& GetBody() const { return body_; }

private:
    std::string body_;
};

}  // namespace torvex
