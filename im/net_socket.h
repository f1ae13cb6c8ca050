#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "im/net_stream.h"
#include "platform/unique_fd.h"

// Small socket helpers of the network library.
namespace torvex {

// True for a dotted IPv4 address ("127.77.70.1").
bool IsDottedAddress(const char* host);

// A dotted address as it is, or the first IPv4 address a name resolves to; network byte order,
// 0 when the name does not resolve.
uint32_t ResolveHost(const char* host);

// The dotted text of an address in network byte order.
std::string DottedAddress(uint32_t address);

// A new TCP socket that is not inherited by programs this process starts; invalid on failure
// (errno tells why).
platform::UniqueFd NewTcpSocket();

// An IPv4 socket address; the address in network byte order.
sockaddr_in SocketAddress(uint32_t address, uint16_t port);

bool SetNonBlocking(int fd, bool non_blocking);

// The socket's pending failure (SO_ERROR) as a failure code, or 0.
uint32_t PendingSocketError(int fd);

// Connects the socket, waiting no later than the deadline: 0 or the failure code.
uint32_t ConnectWithin(int fd, uint32_t address, uint16_t port, NetDeadline deadline);

// The socket flags of the low 16 bits of a plug-in's send or receive flags: 1 out-of-band,
// 2 peek, 4 do not route, 8 wait for all.
int SocketFlags(uint32_t flags);

// This machine's IPv4 address toward others in host byte order: the first address of the first
// interface that is up, loopback left out; 0 when it has none.
uint32_t ExternalAddress();

}  // namespace torvex
