#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "foundation/contact_records.h"

namespace torvex {

// One finished peer document for one contact, on its way to the single sending path. The writer
// fills the body and the target; the handler takes its own copy of the contact when it runs, so
// the checks see the contact as it is then, not as it was when the message was queued.
class PeerMessageCommand : public CoreCommand {
public:
    PeerMessageCommand(std::string target, std::string body)
        : CoreCommand(CMD_SEND_PEER_MESSAGE), body(std::move(body)), target(std::move(target)) {}

    std::unique_ptr<ContactRecord> contact;  // filled by the handler
    int32_t peer_path = 0;                   // chosen by the handler
    std::string body;
    std::string target;  // the contact's CID
};

}  // namespace torvex
