/*
 * Turns host names into IPv4 addresses, makes TCP sockets and connects them under a deadline, and
 * maps plug-in flags to the system's. Addresses stay in network byte order from ResolveHost
 * through SocketAddress to connect, while ports are in host order until SocketAddress converts
 * them. ExternalAddress is the exception and answers in host order.
 */
#include "im/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "im/net_last_error.h"
#include "platform/linux_net_info.h"

namespace torvex {

bool IsDottedAddress(const char* host) {
    in_addr address{};
    // inet_pton takes only the full four-part form, so "127.1" counts as a name.
    return host && inet_pton(AF_INET, host, &address) == 1;
}

uint32_t ResolveHost(const char* host) {
    if (!host || *host == '\0') {
        return 0;
    }
    in_addr address{};
    // A dotted address is answered here without asking the resolver.
    if (inet_pton(AF_INET, host, &address) == 1) {
        return address.s_addr;
    }
    addrinfo hints{};
    // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        return 0;
    }
    // The address is copied out before freeaddrinfo releases the list it lies in.
    const uint32_t first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return first;
}

std::string DottedAddress(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof(text));
    return text;
}

platform::UniqueFd NewTcpSocket() {
    return platform::UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

bool SetNonBlocking(int fd, bool non_blocking) {
    const int flags = fcntl(fd, F_GETFL);
    // A failed read gives -1, which has every bit set, so it must not reach F_SETFL.
    return flags >= 0 &&
           fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

uint32_t PendingSocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof(error);
    // Reading SO_ERROR also clears it, so a second call no longer sees the same failure.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return SocketErrorCode(errno);
    }
    return SocketErrorCode(error);
}

uint32_t ConnectWithin(int fd, uint32_t address, uint16_t port, NetDeadline deadline) {
    if (!SetNonBlocking(fd, true)) {
        return SocketErrorCode(errno);
    }
    const sockaddr_in target = SocketAddress(address, port);
    uint32_t error = kNetErrorNone;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        // EINPROGRESS means the handshake is under way; the socket turns writable when it ends,
        // well or badly.
        error =
            errno == EINPROGRESS ? WaitForSocket(fd, POLLOUT, deadline) : SocketErrorCode(errno);
        // Writable alone does not mean connected: a refused connection shows up only in SO_ERROR.
        if (error == kNetErrorNone) {
            error = PendingSocketError(fd);
        }
    }
    // Blocking mode is restored after a failure too, and an earlier error wins over one from this
    // step.
    if (!SetNonBlocking(fd, false) && error == kNetErrorNone) {
        error = SocketErrorCode(errno);
    }
    return error;
}

int SocketFlags(uint32_t flags) {
    // Bits are translated one by one because the numbers differ: 8 asks to wait for all, but
    // MSG_WAITALL is 0x100 on Linux. Other bits drop out, so 0x10002 gives just MSG_PEEK.
    int mapped = 0;
    mapped |= (flags & 1) ? MSG_OOB : 0;
    mapped |= (flags & 2) ? MSG_PEEK : 0;
    mapped |= (flags & 4) ? MSG_DONTROUTE : 0;
    mapped |= (flags & 8) ? MSG_WAITALL : 0;
    return mapped;
}

uint32_t ExternalAddress() {
    platform::LinuxNetInfo info;
    std::vector<platform::Adapter> adapters;
    if (!info.ListAdapters(adapters)) {
        return 0;
    }
    for (const platform::Adapter& adapter : adapters) {
        for (const platform::AdapterAddress& entry : adapter.addresses) {
            in_addr address{};
            // Entries that are not IPv4 text, such as IPv6 addresses, fail to parse and are passed
            // over.
            if (inet_pton(AF_INET, entry.address.c_str(), &address) == 1) {
                return ntohl(address.s_addr);
            }
        }
    }
    return 0;
}

}  // namespace torvex
