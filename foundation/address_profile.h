#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// How a computer is reached: its own network facts and its public side as NAT detection saw it.
// The core keeps the user's and the provider side's; commands and peer notifications carry copies.
struct AddressProfile {
    std::string local_ip;
    uint32_t local_port = 0;  // the SIP port
    std::string time_zone;    // GetTimeZoneText's form
    std::string dns;
    std::string gateway;
    std::string domain;
    std::string nat_ip;    // public address
    int32_t nat_type = 0;  // NAT_* classification
    int32_t nat_port = 0;  // public port
    uint8_t hairpin = 0;
    uint8_t preserve_port = 0;
};

}  // namespace torvex
