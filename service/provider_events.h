#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// A contact reached through a provider account was added.
class SipContactAddedEvent : public CoreEvent {
public:
    SipContactAddedEvent(std::string cid, std::string gid, std::string pid, std::string address)
        : CoreEvent(CEV_SIP_CONTACT_ADDED),
          cid(std::move(cid)),
          gid(std::move(gid)),
          pid(std::move(pid)),
          address(std::move(address)) {}

    std::string cid;
    std::string gid;
    std::string pid;  // the provider account
    std::string address;
};

// A provider account's registration state changed (1: a registration started).
class ProviderStateEvent : public CoreEvent {
public:
    ProviderStateEvent(std::string pid, int32_t state)
        : CoreEvent(CEV_PROVIDER_STATE), pid(std::move(pid)), state(state) {}

    std::string pid;
    int32_t state;
};

}  // namespace torvex
