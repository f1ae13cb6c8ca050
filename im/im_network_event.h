#pragma once

#include <cstdint>
#include <string>

#include "core/commands/core_event.h"

namespace torvex {

// TODO(scaffold): one class for the events of the other IM networks, with the fields the main
// window reads by their role; the networks' own issue gives each event its class.
class ImNetworkEvent : public CoreEvent {
public:
    ImNetworkEvent(uint32_t type, int32_t network) : CoreEvent(type), network(network) {}

    int32_t network;             // the network type, 1 to 4
    std::string chat_key;        // the contact's or the conference's chat
    std::string name;            // the sender, the contact or the participant
    std::string text;            // a message as the transcript shows it
    std::string plain_text;      // the same message as plain text
    std::string conference_key;  // empty for a one-to-one message; the invitation's conference
    int32_t value = 0;           // sign-out reason; 1 invited; 0 joined or 1 left
};

}  // namespace torvex
