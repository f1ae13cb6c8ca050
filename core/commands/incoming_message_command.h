#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/commands/core_command.h"

namespace torvex {

// The body of a SIP MESSAGE from a peer, exactly as it arrived: a peer document for the features.
// The user of the request's From address comes along, because a document is believed only when
// the user it claims to come from is the one who sent it.
class IncomingMessageCommand : public CoreCommand {
public:
    explicit IncomingMessageCommand(std::string body, std::string from_user = {})
        : CoreCommand(CMD_INCOMING_MESSAGE),
          body_(std::move(body)),
          from_user_(std::move(from_user)) {}

    const std::string& GetBody() const { return body_; }
    const std::string& GetFromUser() const { return from_user_; }

private:
    std::string body_;
    std::string from_user_;
};

}  // namespace torvex
