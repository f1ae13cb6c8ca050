/*
 * Opens, reads and writes IPv4 UDP sockets through the plain socket calls. Open hands out a bound
 * descriptor, which the caller passes to Receive and Send and closes in the end; nothing is
 * remembered here between calls. Addresses and ports change between host and network order at this
 * border, so callers see host order only. A failed system call is told apart by its errno, which
 * decides whether and how it is logged.
 */
#include "net/stun_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/stun_record.h"
#include "net/udp_datagram.h"
#include "platform/log.h"

namespace torvex {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

std::string ErrorText(int error) {
    return std::to_string(error) + " " + std::strerror(error);
}

}  // namespace

int StunSocket::Open(uint16_t port, uint32_t interface_address, bool verbose,
                     const std::string& bind_address) {
    // Close-on-exec keeps the descriptor from being inherited by a program the process starts.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        LogLine("Could not create a UDP socket:" + std::to_string(errno));
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // DottedQuadToAddress already gives network order, so only the constant goes through htonl. It
    // looks up no names: a text that does not begin with a digit gives kAllOnesAddress.
    local.sin_addr.s_addr =
        bind_address.empty() ? htonl(INADDR_ANY) : DottedQuadToAddress(bind_address);
    // Such an interface_address replaces the address chosen from bind_address; 0 and loopback
    // leave that choice in place. It comes in host order, hence the htonl.
    if (interface_address != 0 && interface_address != kLoopback) {
        if (verbose) {
            LogLine("Binding to interface " + StunAddressText(interface_address));
        }
        local.sin_addr.s_addr = htonl(interface_address);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        close(fd);
        if (error == 0) {
            LogLine("Could not bind socket");
        } else if (error == EADDRINUSE) {
            LogLine("Port " + std::to_string(port) + " for receiving UDP is in use");
        } else if (error == EADDRNOTAVAIL) {
            if (verbose) {
                LogLine("Cannot assign requested address");
            }
        } else {
            LogLine("Could not bind UDP receive port Error=" + ErrorText(error));
        }
        return -1;
    }
    if (verbose) {
        LogLine("Opened port " + std::to_string(port) + " with fd " + std::to_string(fd));
    }
    return fd;
}

bool StunSocket::Receive(int socket, std::span<uint8_t> buffer, std::size_t& length,
                         uint32_t& source_address, uint16_t& source_port, bool verbose) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t received = recvfrom(socket, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_size);
    if (received < 0) {
        const int error = errno;
        if (error == ENOTSOCK) {
            LogLine("Error fd not a socket");
            // Linux reports an ICMP port-unreachable on a UDP socket as a refused connection.
        } else if (error == ECONNRESET || error == ECONNREFUSED) {
            LogLine("Error connection reset - host not reachable");
        } else {
            LogLine("Socket Error=" + std::to_string(error));
        }
        return false;
    }
    // On a datagram socket zero means an empty datagram, not the end of a stream; it counts as a
    // failure here.
    if (received == 0) {
        LogLine("socket closed? zero len");
        return false;
    }
    source_address = ntohl(from.sin_addr.s_addr);
    source_port = ntohs(from.sin_port);
    length = static_cast<std::size_t>(received);
    // recvfrom cuts a longer datagram to the buffer size without an error, so a full buffer may
    // hold only part of a message. With a buffer of 100 bytes, 98 pass and 99 are refused. Source
    // and length are already written when this fails.
    if (length + 1 >= buffer.size()) {
        if (verbose) {
            LogLine("Received a message that was too large");
        }
        return false;
    }
    // The zero is not counted in length; the check above keeps the index inside the buffer.
    buffer[length] = 0;
    return true;
}

bool StunSocket::Send(int socket, std::span<const uint8_t> data, uint32_t address, uint16_t port,
                      bool verbose) {
    ssize_t sent = 0;
    // Port 0 selects the connected peer, and address is then ignored.
    if (port == 0) {
        sent = send(socket, data.data(), data.size(), 0);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        sent = sendto(socket, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    }
    if (sent < 0) {
        const int error = errno;
        // An unreachable peer is what the NAT tests expect at times; nothing to report.
        if (error == ECONNREFUSED || error == EHOSTDOWN || error == EHOSTUNREACH) {
            return false;
        }
        if (error == EAFNOSUPPORT) {
            LogLine("err EAFNOSUPPORT in send");
        } else {
            LogLine("err " + ErrorText(error) + " in send");
        }
        return false;
    }
    if (sent == 0) {
        LogLine("no data sent in send");
        return false;
    }
    if (static_cast<std::size_t>(sent) != data.size()) {
        if (verbose) {
            LogLine("only " + std::to_string(sent) + " out of " + std::to_string(data.size()) +
                    " bytes sent");
        }
        return false;
    }
    return true;
}

}  // namespace torvex
