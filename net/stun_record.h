#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Message types of RFC 3489 that the client sends or expects back.
constexpr uint16_t kStunBindingRequest = 0x0001;
constexpr uint16_t kStunBindingResponse = 0x0101;
constexpr uint16_t kStunBindingErrorResponse = 0x0111;

// Attribute types: RFC 3489's up to 0x000B, the later extensions above.
constexpr uint16_t kStunMappedAddress = 0x0001;
constexpr uint16_t kStunResponseAddress = 0x0002;
constexpr uint16_t kStunChangeRequest = 0x0003;
constexpr uint16_t kStunSourceAddress = 0x0004;
constexpr uint16_t kStunChangedAddress = 0x0005;
constexpr uint16_t kStunUsername = 0x0006;
constexpr uint16_t kStunPassword = 0x0007;
constexpr uint16_t kStunMessageIntegrity = 0x0008;
constexpr uint16_t kStunErrorCode = 0x0009;
constexpr uint16_t kStunUnknownAttributes = 0x000A;
constexpr uint16_t kStunReflectedFrom = 0x000B;
constexpr uint16_t kStunXorMappedAddress = 0x0020;
constexpr uint16_t kStunXorOnly = 0x0021;
constexpr uint16_t kStunServerName = 0x0022;
constexpr uint16_t kStunSecondaryAddress = 0x0050;

// CHANGE-REQUEST flags.
constexpr uint32_t kStunChangeIp = 0x04;
constexpr uint32_t kStunChangePort = 0x02;

constexpr std::size_t kStunHeaderSize = 20;
constexpr std::size_t kStunMaxString = 256;
constexpr std::size_t kStunMaxUnknownAttributes = 8;
constexpr uint8_t kStunFamilyIpv4 = 1;

using StunTransactionId = std::array<uint8_t, 16>;

// Both fields in host byte order.
struct StunEndpoint {
    uint16_t port = 0;
    uint32_t address = 0;

    bool operator==(const StunEndpoint&) const = default;
};

struct StunAddressAttribute {
    uint8_t pad = 0;
    uint8_t family = 0;
    StunEndpoint endpoint;
};

struct StunErrorAttribute {
    uint16_t pad = 0;
    uint8_t error_class = 0;
    uint8_t number = 0;
    std::string reason;
};

// One STUN message in memory. Each optional attribute has a flag telling whether the message
// carries it.
struct StunRecord {
    uint16_t message_type = 0;
    uint16_t message_length = 0;  // the body, without the header
    StunTransactionId id{};

    bool has_mapped_address = false;
    StunAddressAttribute mapped_address;
    bool has_response_address = false;
    StunAddressAttribute response_address;
    bool has_change_request = false;
    uint32_t change_request = 0;
    bool has_source_address = false;
    StunAddressAttribute source_address;
    bool has_changed_address = false;
    StunAddressAttribute changed_address;
    bool has_username = false;
    std::string username;  // at most kStunMaxString bytes
    bool has_password = false;
    std::string password;  // at most kStunMaxString bytes
    bool has_message_integrity = false;
    std::array<uint8_t, 20> message_integrity{};
    bool has_error_code = false;
    StunErrorAttribute error_code;
    bool has_unknown_attributes = false;
    std::vector<uint16_t> unknown_attributes;  // at most kStunMaxUnknownAttributes
    bool has_reflected_from = false;
    StunAddressAttribute reflected_from;
    bool has_xor_mapped_address = false;
    StunAddressAttribute xor_mapped_address;
    bool xor_only = false;
    bool has_server_name = false;
    std::string server_name;  // at most kStunMaxString bytes
    bool has_secondary_address = false;
    StunAddressAttribute secondary_address;
};

// "a.b.c.d:port", as the diagnostics print an endpoint.
std::string StunEndpointText(const StunEndpoint& endpoint);

// "a.b.c.d" of a host-order address.
std::string StunAddressText(uint32_t address);

}  // namespace torvex
