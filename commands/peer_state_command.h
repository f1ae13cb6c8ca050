#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// How a contact answered a reachability probe.
class PeerStateCommand : public CoreCommand {
public:
    // 0: the contact answered 200; 1: any other final answer, the time-out included.
    PeerStateCommand(std::string cid, uint8_t state)
        : CoreCommand(CMD_PEER_STATE), cid_(std::move(cid)), state_(state) {}

    const std::string& GetCid() const { return cid_; }
    uint8_t GetState() const { return state_; }

private:
    std::string cid_;
    uint8_t state_;
};

}  // namespace torvex
