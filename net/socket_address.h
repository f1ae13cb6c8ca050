#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// An IPv4 socket address: family, port and address in network order, then eight zero bytes.
class SocketAddress {
public:
    static constexpr std::size_t kSize = sizeof(sockaddr_in);

    SocketAddress();
    explicit SocketAddress(const sockaddr_in& address);

    // host: a dotted address or a name; empty means this computer's own name. service: a decimal
    // port when it begins with a digit, else a UDP service name. True when the address or the
    // port came out non-zero.
    bool Assign(std::string_view host, std::string_view service);

    const sockaddr_in& Raw() const { return address_; }
    uint16_t Port() const { return ntohs(address_.sin_port); }
    // "%d.%d.%d.%d".
    std::string Host() const;

    bool operator==(const SocketAddress& other) const;

private:
    sockaddr_in address_;
};

// Whether the text is a numeric dotted IPv4 address and nothing else: four decimal parts of 0 to
// 255, each without a leading zero, no blank, no name to look up.
bool IsNumericIpv4(std::string_view text);

// The text when it is such an address, else "0.0.0.0", the address of no one, which every sender
// skips.
std::string NumericIpv4OrNone(std::string_view text);

}  // namespace torvex
