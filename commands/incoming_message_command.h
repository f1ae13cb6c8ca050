#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "commands/peer_source.h"

namespace torvex {

// The body of a SIP MESSAGE from a peer, exactly as it arrived: a peer document for the features.
// The user of the request's From address and where the request came from come along, because a
// document is believed only when the user it claims to come from sent it from its own address.
class IncomingMessageCommand : public CoreCommand {
public:
    IncomingMessageCommand(std::string body, std::string from_user, PeerSource source)
        : CoreCommand(CMD_INCOMING_MESSAGE),
          body_(std::move(body)),
          from_user_(std::move(from_user)),
          source_(std::move(source)) {}

    const std::string& GetBody() const { return body_; }
    const std::string& GetFromUser() const { return from_user_; }
    const PeerSource& GetSource() const { return source_; }

private:
    std::string body_;
    std::string from_user_;
    PeerSource source_;
};

}  // namespace torvex
