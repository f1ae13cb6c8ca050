#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "im/net_stream.h"

// Reading the answers of HTTP servers, proxies and gateways off a stream: the status line, the
// header lines and the body. Everything the peer decides is bounded: a line, the number of
// header lines, the head as a whole, and every body. Functions answer 0 or the failure code.
namespace torvex {

// The longest status line, and the longest header line, with their line ends.
inline constexpr size_t kMaxStatusLine = 1023;
inline constexpr size_t kMaxHeaderLine = 4095;
inline constexpr size_t kMaxHeaderLines = 100;
// The most a body read until the peer closes may hold.
inline constexpr size_t kMaxBodyUntilClose = 4 * 1024 * 1024;
// The most a gateway answer's body may announce, and what one without a length delivers.
inline constexpr size_t kMaxGatewayBody = 1024 * 1024;
inline constexpr size_t kUnannouncedGatewayBody = 2048;

struct HttpStatusLine {
    int32_t status = 0;
    std::string reason;
    size_t length = 0;  // with the carriage return and line feed
};

struct HttpAnswerHead {
    HttpStatusLine status_line;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (compared without regard to case).
    const std::string* Find(std::string_view name) const;
};

// One status line without its line end: "http/" in any case, a major version 0 or 1, ".", a
// minor version, blanks or tabs, a nonzero status, blanks or tabs and a reason text. 13 for a
// mismatch, 11 for the empty line.
uint32_t ParseStatusLine(std::string_view line, HttpStatusLine& out);

// One header line without its line end: the name before the first ":" without trailing blanks
// and tabs, the value behind it without leading ones. 13 without a ":".
uint32_t ParseHeaderLine(std::string_view line, std::string& name, std::string& value);

// Reads the status line at the front of the stream and leaves it there.
uint32_t PeekStatusLine(NetStream& stream, NetDeadline deadline, HttpStatusLine& out);

// Takes the status line and the header lines up to and including the empty line; the body stays
// in the stream.
uint32_t ReadAnswerHead(NetStream& stream, NetDeadline deadline, HttpAnswerHead& out);

// The "Content-Length" header's value: none when the head has no such header, 11 for one that is
// not a decimal number or is above `limit`.
uint32_t ContentLength(const HttpAnswerHead& head, size_t limit, std::optional<size_t>& length);

// Appends what the stream holds until the peer closes it: 14 when that is more than `limit`.
uint32_t ReadUntilClose(NetStream& stream, size_t limit, NetDeadline deadline, std::string& body);

// A gateway answer's body: exactly the announced length (38 when the gateway closes first), or,
// without one, up to kUnannouncedGatewayBody bytes until the gateway closes.
uint32_t ReadGatewayBody(NetStream& stream, std::optional<size_t> length, NetDeadline deadline,
                         std::string& body);

}  // namespace torvex
