#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace torvex {

SocketAddress::SocketAddress() {
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
}

SocketAddress::SocketAddress(const sockaddr_in& address) : SocketAddress() {
    address_.sin_family = address.sin_family;
    address_.sin_port = address.sin_port;
    address_.sin_addr = address.sin_addr;
}

bool SocketAddress::Assign(std::string_view host, std::string_view service) {
    *this = SocketAddress();
    if (!service.empty() && std::isdigit(static_cast<unsigned char>(service.front()))) {
        uint32_t port = 0;
        for (char c : service) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) {
                break;
            }
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port > 65535) {
            return false;
        }
        address_.sin_port = htons(static_cast<uint16_t>(port));
    } else if (!service.empty()) {
        servent entry{};
        servent* found = nullptr;
        char scratch[1024];
        const std::string name(service);
        if (getservbyname_r(name.c_str(), "udp", &entry, scratch, sizeof scratch, &found) == 0 &&
            found != nullptr) {
            address_.sin_port = static_cast<in_port_t>(found->s_port);
        }
    }

    std::string name(host);
    if (name.empty()) {
        char own[256] = {};
        if (gethostname(own, sizeof own - 1) != 0) {
            return false;
        }
        name = own;
    }
    if (inet_pton(AF_INET, name.c_str(), &address_.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            return false;
        }
        address_.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return address_.sin_addr.s_addr != 0 || address_.sin_port != 0;
}

std::string SocketAddress::Host() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address_.sin_addr.s_addr);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    return address_.sin_family == other.address_.sin_family &&
           address_.sin_port == other.address_.sin_port &&
           address_.sin_addr.s_addr == other.address_.sin_addr.s_addr;
}

bool IsNumericIpv4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return false;
            }
            text.remove_prefix(1);
        }
        size_t digits = 0;
        int value = 0;
        while (digits < text.size() && digits < 3 &&
               std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
            value = value * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) {
            return false;
        }
        text.remove_prefix(digits);
    }
    return text.empty();
}

std::string NumericIpv4OrNone(std::string_view text) {
    return IsNumericIpv4(text) ? std::string(text) : std::string("0.0.0.0");
}

}  // namespace torvex
