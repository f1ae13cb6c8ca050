#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/stun_record.h"

namespace torvex {

// The wire form of STUN messages (RFC 3489 layout), the server text and the client's random
// numbers. Diagnostics go to the log; verbose only adds trace lines.
class StunCodec {
public:
    // A Binding Request that always carries CHANGE-REQUEST (0 when neither flag is set) and a
    // USERNAME only when user_name is not empty. A non-zero test_number replaces byte 0 of the
    // transaction id, so that answers can be told apart by test.
    static void BuildBindingRequest(StunRecord& record, std::string_view user_name,
                                    bool change_port, bool change_address, int test_number);

    // Writes the wire form into buffer and returns its length, or 0 when it does not fit. A
    // non-empty password adds a MESSAGE-INTEGRITY that holds a fixed text, not an HMAC.
    static int Encode(const StunRecord& record, std::span<uint8_t> buffer,
                      std::string_view password, bool verbose);

    // Fills record from one datagram; false when any length, attribute or value is unacceptable.
    // Unknown attributes above 0x7FFF are skipped, lower ones refuse the message.
    static bool Parse(std::span<const uint8_t> data, StunRecord& record, bool verbose);

    // A server text "host[:port]" to an address and port in host order. A port that is not all
    // digits, or missing, gives default_port; one outside 1024..65534 fails. A host that does
    // not begin with a digit is resolved by name; when that fails, address is 127.0.0.1.
    static bool ParseHostAddress(std::string_view text, uint32_t& address, uint16_t& port,
                                 uint16_t default_port);
    // The same into an endpoint, whose port becomes 65535 on failure.
    static bool ParseServerAddress(std::string_view text, StunEndpoint& endpoint,
                                   uint16_t default_port);

    // Shared by every thread; seeded once from the time-stamp counter.
    static uint32_t Random();
    // A port in 16384..32767.
    static uint16_t RandomPort();
};

}  // namespace torvex
