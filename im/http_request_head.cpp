/*
 * Builds the text of a request head from a plug-in's record and the library's choices, without any
 * sending. RequestTarget yields text for the request line, which BuildRequestHead takes ready-made
 * from the choices. It copies the caller's headers first and notes which ones were given, then
 * adds the library's own around them, and closes with the blank line.
 */
#include "im/http_request_head.h"

#include <algorithm>
#include <array>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

bool Is(const char* name, std::string_view wanted) {
    return name && EqualsNoCase(name, wanted, 1);
}

void AppendHeader(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string UrlHostPart(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

std::string RequestTarget(std::string_view url, uint32_t flags, bool through_http_proxy) {
    const bool path_only =
        (flags & kHttpPathOnly) || ((flags & kHttpPathUnlessProxied) && !through_http_proxy);
    if (!path_only) {
        return std::string(url);
    }
    const size_t scheme = url.find("://");
    const size_t host_start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t path = url.find('/', host_start);
    return path == std::string_view::npos ? std::string("/") : std::string(url.substr(path));
}

std::string_view RequestMethod(int32_t request_type) {
    static constexpr std::array<std::string_view, 4> kMethods = {"GET", "POST", "CONNECT", "HEAD"};
    // Guards the index below, where type 1 is entry 0.
    if (request_type < kHttpGet || request_type > kHttpHead) {
        return {};
    }
    return kMethods[static_cast<size_t>(request_type - 1)];
}

std::string BuildRequestHead(const NetHttpRequest& request, const RequestHeadChoices& choices) {
    std::string head;
    head.append(RequestMethod(request.request_type))
        .append(" ")
        .append(choices.target)
        .append(" HTTP/1.0\r\n");

    bool has_host = false;
    bool has_length = false;
    bool has_authorization = false;
    // A null header array counts as no headers, whatever header_count says.
    for (int32_t i = 0; request.headers && i < request.header_count; ++i) {
        const NetHttpHeader& header = request.headers[i];
        if (!header.name || !header.value) {
            continue;
        }
        // Dropped here because the library writes its own "Connection" line further down;
        // otherwise two could contradict each other.
        if (choices.ntlm_negotiation && Is(header.name, "Connection")) {
            continue;
        }
        has_host = has_host || Is(header.name, "Host");
        has_length = has_length || Is(header.name, "Content-Length");
        has_authorization = has_authorization || Is(header.name, "Proxy-Authorization");
        AppendHeader(head, header.name, header.value);
    }
    if ((request.flags & kHttpAddHost) && !has_host) {
        const std::string host = UrlHostPart(request.url ? request.url : "");
        if (!host.empty()) {
            AppendHeader(head, "Host", host);
        }
    }
    // With authorization_overrides the line is added behind the caller's own, which the loop has
    // already copied.
    if (!choices.authorization.empty() && (choices.authorization_overrides || !has_authorization)) {
        AppendHeader(head, "Proxy-Authorization", choices.authorization);
    }
    if (choices.ntlm_negotiation) {
        AppendHeader(head, "Connection", "Keep-Alive");
    }
    if (!choices.sticky_headers.empty()) {
        // The line end is added here, so the sticky text must not bring one at its end: the
        // resulting empty line would end the head early.
        head.append(choices.sticky_headers).append("\r\n");
    }
    if (request.request_type == kHttpPost && !has_length) {
        // A negative data length is written as 0.
        AppendHeader(head, "Content-Length", std::to_string(std::max(request.data_length, 0)));
    }
    head.append("\r\n");
    return head;
}

}  // namespace torvex
