#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "im/net_library_records.h"

// The head of an HTTP/1.0 request as the network library writes it for a plug-in's request
// record: the request line, the caller's headers, the ones the library adds, and the end of the
// head. Pure text; the sending is the library's.
namespace torvex {

// A request flag handed on to the sends and receives of a request, where it has no effect.
inline constexpr uint32_t kHttpHandedOn = 0x40000;

// The text between "://" and the next "/"; empty when the URL has no "://".
std::string UrlHostPart(std::string_view url);

// The request line's target: the URL's path (from the first "/" behind the host) with
// kHttpPathOnly, or with kHttpPathUnlessProxied when the request does not go to an HTTP proxy;
// otherwise the URL as given.
std::string RequestTarget(std::string_view url, uint32_t flags, bool through_http_proxy);

// The method's name for request types 1 to 4; empty for any other.
std::string_view RequestMethod(int32_t request_type);

struct RequestHeadChoices {
    std::string target;
    // The "Proxy-Authorization" value ("Basic ...", "NTLM ..."), empty for none.
    std::string authorization;
    // Written even when the caller gave that header (the answer to a proxy's challenge).
    bool authorization_overrides = false;
    // The first leg of an NTLM exchange: the caller's "Connection" header is left out and
    // "Connection: Keep-Alive" added.
    bool ntlm_negotiation = false;
    // The user's sticky headers, written as they are.
    std::string sticky_headers;
};

// The whole head of the request, the blank line included; a POST gets "Content-Length" with its
// data length unless the caller gave one.
std::string BuildRequestHead(const NetHttpRequest& request, const RequestHeadChoices& choices);

}  // namespace torvex
