#include "tests/support/sip_udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace torvex::test {

UdpPeer::UdpPeer(const std::string& address, int port) : address_(address) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof(local);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        port_ = ntohs(local.sin_port);
    }
}

UdpPeer::~UdpPeer() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

bool UdpPeer::SendTo(const std::string& bytes, int port, const std::string& address) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    return sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                  sizeof(target)) == static_cast<ssize_t>(bytes.size());
}

std::optional<UdpPeer::Datagram> UdpPeer::Receive(int timeout_ms) {
    if (!WaitReadable(socket_, timeout_ms)) {
        return std::nullopt;
    }
    std::vector<char> buffer(65536);
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    ssize_t received = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                reinterpret_cast<sockaddr*>(&source), &length);
    if (received < 0) {
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &source.sin_addr, text, sizeof(text));
    return Datagram{std::string(buffer.data(), static_cast<size_t>(received)), text,
                    ntohs(source.sin_port)};
}

bool WaitReadable(int fd, int timeout_ms) {
    pollfd watch{fd, POLLIN, 0};
    return poll(&watch, 1, timeout_ms) == 1;
}

}  // namespace torvex::test
