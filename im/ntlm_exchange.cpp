#include "im/ntlm_exchange.h"

#include <ntlm.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/text_helpers.h"
#include "im/net_encoding.h"

namespace torvex {
namespace {

// The names libntlm copies into its fixed buffers: the user (with its "@domain"), the domain the
// challenge names, and the workstation (the user again) take 2 bytes a character each, beside the
// two 24-byte responses, in 1024 bytes.
constexpr size_t kMaxUserName = 128;
constexpr size_t kMaxChallengeDomainBytes = 2 * kMaxUserName;

// The fixed part of a challenge: signature, type, domain header, flags, the challenge itself.
constexpr size_t kChallengeHeader = 32;

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint16_t LittleEndian16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// A type-2 message whose domain lies inside it and fits the answer.
bool IsWellFormedChallenge(const std::string& message) {
    const size_t capacity = offsetof(tSmbNtlmAuthChallenge, bufIndex);
    if (message.size() < kChallengeHeader || message.size() > capacity ||
        std::memcmp(message.data(), "NTLMSSP\0", 8) != 0 || LittleEndian32(message, 8) != 2) {
        return false;
    }
    const size_t domain_length = LittleEndian16(message, 12);
    const size_t domain_offset = LittleEndian32(message, 16);
    return domain_length <= kMaxChallengeDomainBytes &&
           (domain_length == 0 || domain_offset + domain_length <= message.size());
}

}  // namespace

std::string NtlmExchange::Start() const {
    if (user_.size() > kMaxUserName) {
        return {};
    }
    tSmbNtlmAuthRequest request{};
    buildSmbNtlmAuthRequest(&request, user_.c_str(), nullptr);
    return Base64Encode(&request, SmbLength(&request));
}

std::string NtlmExchange::Respond(std::string_view challenge) const {
    std::string message;
    if (user_.size() > kMaxUserName || !Base64DecodeStrict(challenge, message) ||
        !IsWellFormedChallenge(message)) {
        return {};
    }
    tSmbNtlmAuthChallenge parsed{};
    std::memcpy(&parsed, message.data(), message.size());
    tSmbNtlmAuthResponse response{};
    buildSmbNtlmAuthResponse(&parsed, &response, user_.c_str(), password_.c_str());
    const std::string token = Base64Encode(&response, SmbLength(&response));
    std::memset(&response, 0, sizeof(response));
    return token;
}

}  // namespace torvex
