#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// Where a request between users came from: the address and port the relay server's stamp names
// for what it forwarded (the relay writes the true sender there), else the datagram's own source.
struct PeerSource {
    std::string address;  // dotted
    int32_t port = 0;
    // The stamp named the relay server's own address and SIP relay port: the service itself sent
    // it, in a user's name (contact requests, their withdrawals and refusals).
    bool service = false;
};

}  // namespace torvex
