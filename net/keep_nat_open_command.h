#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "foundation/address_profile.h"

namespace torvex {

// One tick of the NAT keep-alive, with the user's facts as they were when the tick was due.
class KeepNatOpenCommand : public CoreCommand {
public:
    KeepNatOpenCommand(std::string login, AddressProfile address, int32_t first, int32_t second)
        : CoreCommand(CMD_KEEP_NAT_OPEN),
          login_(std::move(login)),
          address_(std::move(address)),
          first_(first),
          second_(second) {}

    const std::string& Login() const { return login_; }
    const AddressProfile& Address() const { return address_; }
    // Both 0 when the firewall timer posts the command.
    int32_t First() const { return first_; }
    int32_t Second() const { return second_; }

private:
    std::string login_;
    AddressProfile address_;
    int32_t first_;
    int32_t second_;
};

}  // namespace torvex
