#include "tests/support/udp_relay_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace torvex::test {

platform::UniqueFd BindRelaySocket(const std::string& ip, uint16_t& port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    const int buffer = 1 << 20;
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
        return platform::UniqueFd();
    }
    port = ntohs(local.sin_port);
    return fd;
}

}  // namespace torvex::test
