#include "deskshare/ds_inet_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "deskshare/ds_socket.h"

namespace torvex {

std::optional<DSInetAddress> DSInetAddress::Parse(const std::string& dotted, uint32_t port) {
    in_addr parsed{};
    if (port > 0xFFFF || inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return DSInetAddress{parsed.s_addr, static_cast<uint16_t>(port)};
}

std::optional<DSInetAddress> DSInetAddress::Resolve(const std::string& host, uint32_t port) {
    if (port > 0xFFFF) {
        return std::nullopt;
    }
    if (auto dotted = Parse(host, port)) {
        return dotted;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    const uint32_t ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return DSInetAddress{ip, static_cast<uint16_t>(port)};
}

std::string DSInetAddress::IpText() const {
    in_addr address{};
    address.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) {
        return DSSocket::kUnavailable;
    }
    return text;
}

}  // namespace torvex
