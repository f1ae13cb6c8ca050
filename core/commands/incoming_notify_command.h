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
    explicit IncomingNotifyCommand(std::string body, std::string second_text = {})
        : CoreCommand(CMD_INCOMING_NOTIFY),
          body_(std::move(body)),
          second_text_(std::move(second_text)) {}

    const std::string& GetBody() const { return body_; }
    // A second text the command carries; the peer user agent leaves it empty.
    const std::string& GetSecondText() const { return second_text_; }

private:
    std::string body_;
    std::string second_text_;
};

}  // namespace torvex
