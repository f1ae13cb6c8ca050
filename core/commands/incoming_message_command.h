#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/commands/core_command.h"

namespace torvex {

// The body of a SIP MESSAGE from a peer, exactly as it arrived: a peer document for the features.
class IncomingMessageCommand : public CoreCommand {
public:
    explicit IncomingMessageCommand(std::string body)
        : CoreCommand(CMD_INCOMING_MESSAGE), body_(std::move(body)) {}

    const std::string& GetBody() const { return body_; }

private:
    std::string body_;
};

}  // namespace torvex
