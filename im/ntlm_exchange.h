#pragma once

#include <string>
#include <string_view>

// One NTLM exchange toward an HTTP proxy (MS-NLMP, built with libntlm): the negotiation message,
// then the answer to the proxy's challenge, both as the base64 tokens of the "NTLM" scheme. The
// credentials are the user's proxy settings; "user@domain" names the domain. The proxy's
// challenge is checked before libntlm reads it, and names longer than the messages can carry
// are refused.
namespace torvex {

class NtlmExchange {
public:
    NtlmExchange(std::string user, std::string password)
        : user_(std::move(user)), password_(std::move(password)) {}

    // The type-1 message; empty when the credentials cannot be carried.
    std::string Start() const;

    // The type-3 message for the proxy's type-2 challenge; empty for a challenge that is not
    // well formed.
    std::string Respond(std::string_view challenge) const;

private:
    std::string user_;
    std::string password_;
};

}  // namespace torvex
