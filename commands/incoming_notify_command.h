#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "commands/peer_source.h"

namespace torvex {

// The body of a SIP NOTIFY from a peer: a presence or contact notification, with the port
// placeholders already filled in by the relay that deciphered it. The user of the request's From
// address and where the request came from come along, because what a notification says about a
// contact is believed only from that contact at its own address.
class IncomingNotifyCommand : public CoreCommand {
public:
    IncomingNotifyCommand(std::string body, std::string from_user, PeerSource source)
        : CoreCommand(CMD_INCOMING_NOTIFY),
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
