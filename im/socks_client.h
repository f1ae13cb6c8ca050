#pragma once

#include <cstdint>
#include <string>

#include "im/net_stream.h"

// The client side of the SOCKS 4, 4a and 5 handshakes on a stream already connected to the
// proxy. The proxy's answers are read to their exact length, so that bytes the target sends
// right behind them stay for the caller, and the address a proxy reports is never used.
namespace torvex {

struct SocksRequest {
    std::string host;  // a name or a dotted address
    uint16_t port = 0;
    bool proxy_resolves = false;  // a name goes to the proxy as it is
    bool use_auth = false;        // SOCKS 5: user and password
    std::string user;             // also the SOCKS 4 user id
    std::string password;
};

// Waits for the proxy's answers.
inline constexpr uint32_t kSocksAnswerWaitMs = 30000;
inline constexpr uint32_t kSocks5NegotiationWaitMs = 10000;

// SOCKS 4, or 4a when the proxy resolves a name. 0 when the proxy granted the connection;
// answer 91 gives 5, 92 gives 1201, 93 gives 12, any other 13; a short answer 11.
uint32_t SocksConnect4(NetStream& stream, const SocksRequest& request);

// SOCKS 5 (RFC 1928) with user and password (RFC 1929) when asked. 0 when the proxy granted the
// connection; a refused method gives 1343, refused credentials 5, and the reply codes 1 to 8 give
// 31, 5, 10051, 10065, 10061, 10060, 120 and 487, any other 13; a short or malformed answer 11.
uint32_t SocksConnect5(NetStream& stream, const SocksRequest& request);

}  // namespace torvex
