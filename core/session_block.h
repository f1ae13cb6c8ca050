#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The state of the signed-in session: whether NAT detection worked at sign-in, and the service's
// own telephone account as the sign-in answer gives it ("PSTN"). Emptied at sign-in and reset.
struct SessionBlock {
    uint8_t nat_detected = 0;
    uint8_t pstn_account = 0;
    std::string ip;  // the account's SIP server
    int32_t port = 0;
    std::string domain;
    std::string usr;
    std::string pwd;
    std::string sip_id;  // empty when the account has no SIP identity
    std::string oip;     // outbound proxy; empty when none
    int32_t oprt = 0;
    uint8_t ar = 0;
    std::string stun_ip;  // STUN server of the telephone side; empty when none is named
    int32_t stun_port = 0;
    std::string dial_in;
};

}  // namespace torvex
