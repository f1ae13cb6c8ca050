/*
 * Parses HTTP answers in two steps: the head is peeked at and skipped line by line, the body is
 * then read for good. PeekLines waits until the buffer holds a line feed, LineBefore cuts out a
 * line, and the Parse functions split it without touching the stream. Because only bytes of
 * finished lines are skipped, a half-arrived line or the start of the body stays in the stream for
 * the next call. ReadAnswerHead therefore comes first, then ContentLength, whose result
 * ReadGatewayBody takes; ReadUntilClose does without a length.
 */
#include "im/http_answer_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_helpers.h"
#include "im/net_last_error.h"

namespace torvex {
namespace {

// The head as a whole, status line and header lines together.
constexpr size_t kMaxHead = 64 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the run of digits at the front (at most max_digits of them); false when there is none.
bool TakeNumber(std::string_view& text, size_t max_digits, int64_t& value) {
    size_t count = 0;
    value = 0;
    while (count < text.size() && IsDigit(text[count])) {
        // Reached only when one more digit follows, so a run of exactly max_digits passes: with a
        // maximum of 1, "1." gives 1 and "10" fails, leaving the text as it was.
        if (count == max_digits) {
            return false;
        }
        value = value * 10 + (text[count] - '0');
        ++count;
    }
    text.remove_prefix(count);
    return count > 0;
}

bool TakeBlanks(std::string_view& text) {
    size_t count = 0;
    while (count < text.size() && IsBlank(text[count])) {
        ++count;
    }
    text.remove_prefix(count);
    return count > 0;
}

// The line in front of the line feed at `end`, which must follow a carriage return.
bool LineBefore(std::string_view bytes, size_t begin, size_t end, std::string_view& line) {
    // The first test also keeps the index from reaching in front of the line when the line feed is
    // its first byte.
    if (end == begin || bytes[end - 1] != '\r') {
        return false;
    }
    // For "abc\r\n" with begin 0 the line feed is at 4, so the length is 4 - 1 - 0 = 3.
    line = bytes.substr(begin, end - 1 - begin);
    return true;
}

// Peeks at the front of the stream until the bytes there hold a line feed: 38 when the peer has
// closed, 11 for a zero byte or a line it stopped in the middle of, 111 when a whole buffer
// holds no line feed.
uint32_t PeekLines(NetStream& stream, char* buffer, size_t size, NetDeadline deadline,
                   std::string_view& bytes) {
    size_t seen = 0;
    for (;;) {
        size_t got = 0;
        if (uint32_t error = stream.Peek(buffer, size, seen, deadline, got)) {
            return error;
        }
        if (got == 0) {
            return kNetErrorEndOfStream;
        }
        bytes = std::string_view(buffer, got);
        if (bytes.find('\0') != std::string_view::npos) {
            return kNetErrorMalformed;
        }
        if (bytes.find('\n') != std::string_view::npos) {
            return kNetErrorNone;
        }
        if (got == size) {
            return kNetErrorBufferTooSmall;
        }
        // No growth since the previous round means that the rest of the line is not coming;
        // without this test the loop would peek at the same bytes again and again.
        if (got == seen) {
            return kNetErrorMalformed;
        }
        seen = got;
    }
}

// Appends what the stream holds until the peer closes it or `wanted` bytes came. The body grows
// with what arrives, never ahead of it.
uint32_t ReadUpTo(NetStream& stream, size_t wanted, NetDeadline deadline, std::string& body) {
    char buffer[4096];
    const size_t start = body.size();
    while (body.size() - start < wanted) {
        size_t got = 0;
        // Never asks for more than is still wanted, so later bytes stay in the stream: for 5000
        // wanted bytes, a full first read of 4096 leaves room for 904. What the body held before
        // the call is not counted.
        const size_t room = std::min(sizeof(buffer), wanted - (body.size() - start));
        if (uint32_t error = stream.Read(buffer, room, deadline, got)) {
            return error;
        }
        if (got == 0) {
            break;
        }
        body.append(buffer, got);
    }
    return kNetErrorNone;
}

}  // namespace

const std::string* HttpAnswerHead::Find(std::string_view name) const {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.first, name, 1)) {
            // Points into the vector, so it holds only until the headers change.
            return &header.second;
        }
    }
    return nullptr;
}

uint32_t ParseStatusLine(std::string_view line, HttpStatusLine& out) {
    // Tested ahead of the prefix because the empty line has its own code, 11 instead of 13.
    if (line.empty()) {
        return kNetErrorMalformed;
    }
    if (!StartsWithNoCase(line, "http/")) {
        return kNetErrorBadData;
    }
    // "HTTP/1.0 200 OK" becomes "1.0 200 OK" here; then major 1, minor 0, status 200 and the
    // reason "OK" are taken off the front in turn.
    line.remove_prefix(5);
    int64_t major = 0;
    int64_t minor = 0;
    int64_t status = 0;
    if (!TakeNumber(line, 1, major) || major > 1 || line.empty() || line.front() != '.') {
        return kNetErrorBadData;
    }
    line.remove_prefix(1);
    // The order matters, as each call consumes what it matched. Nine digits at most keep the
    // status within int32_t, and a line that ends right behind the status is refused.
    if (!TakeNumber(line, 9, minor) || !TakeBlanks(line) || !TakeNumber(line, 9, status) ||
        status == 0 || !TakeBlanks(line) || line.empty()) {
        return kNetErrorBadData;
    }
    out.status = static_cast<int32_t>(status);
    out.reason = std::string(line);
    return kNetErrorNone;
}

uint32_t ParseHeaderLine(std::string_view line, std::string& name, std::string& value) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return kNetErrorBadData;
    }
    std::string_view key = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    while (!key.empty() && IsBlank(key.back())) {
        key.remove_suffix(1);
    }
    TakeBlanks(rest);
    name = std::string(key);
    value = std::string(rest);
    return kNetErrorNone;
}

uint32_t PeekStatusLine(NetStream& stream, NetDeadline deadline, HttpStatusLine& out) {
    char buffer[kMaxStatusLine];
    std::string_view bytes;
    if (uint32_t error = PeekLines(stream, buffer, sizeof(buffer), deadline, bytes)) {
        return error;
    }
    std::string_view line;
    const size_t end = bytes.find('\n');
    if (!LineBefore(bytes, 0, end, line)) {
        return kNetErrorMalformed;
    }
    // Set before parsing, so the length is known even for a line that ParseStatusLine refuses.
    // "HTTP/1.0 200 OK\r\n" has its line feed at 16 and gives 17.
    out.length = end + 1;
    return ParseStatusLine(line, out);
}

uint32_t ReadAnswerHead(NetStream& stream, NetDeadline deadline, HttpAnswerHead& out) {
    if (uint32_t error = PeekStatusLine(stream, deadline, out.status_line)) {
        return error;
    }
    if (uint32_t error = stream.Skip(out.status_line.length)) {
        return error;
    }
    size_t taken = out.status_line.length;
    char buffer[kMaxHeaderLine];
    for (;;) {
        std::string_view bytes;
        if (uint32_t error = PeekLines(stream, buffer, sizeof(buffer), deadline, bytes)) {
            return error;
        }
        // Every complete line in the bytes; the empty line ends the head.
        size_t begin = 0;
        for (size_t end = bytes.find('\n'); end != std::string_view::npos;
             end = bytes.find('\n', begin)) {
            std::string_view line;
            if (!LineBefore(bytes, begin, end, line)) {
                return kNetErrorMalformed;
            }
            begin = end + 1;
            if (line.empty()) {
                // Skips through the empty line only, although the buffer may already hold the
                // first bytes of the body.
                return stream.Skip(begin);
            }
            // Comes after the test for the empty line, so a head with exactly kMaxHeaderLines
            // headers still passes.
            if (out.headers.size() == kMaxHeaderLines) {
                return kNetErrorMalformed;
            }
            std::string name;
            std::string value;
            if (uint32_t error = ParseHeaderLine(line, name, value)) {
                return error;
            }
            out.headers.emplace_back(std::move(name), std::move(value));
        }
        // PeekLines returned at least one line feed, so begin is above 0 and each round makes
        // progress. An unfinished line behind it is not counted and comes first in the next peek.
        taken += begin;
        if (taken > kMaxHead) {
            return kNetErrorBufferTooSmall;
        }
        if (uint32_t error = stream.Skip(begin)) {
            return error;
        }
    }
}

uint32_t ContentLength(const HttpAnswerHead& head, size_t limit, std::optional<size_t>& length) {
    length.reset();
    const std::string* value = head.Find("Content-Length");
    if (!value) {
        return kNetErrorNone;
    }
    std::string_view text = *value;
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    int64_t number = 0;
    // Digits must fill the whole text, so "12x" and "-5" fail. The comparison is made in 64 bits,
    // before the cast could shorten the number where size_t is smaller.
    if (!TakeNumber(text, 12, number) || !text.empty() || static_cast<uint64_t>(number) > limit) {
        return kNetErrorMalformed;
    }
    length = static_cast<size_t>(number);
    return kNetErrorNone;
}

uint32_t ReadUntilClose(NetStream& stream, size_t limit, NetDeadline deadline, std::string& body) {
    // The one byte beyond the limit tells a full body from an oversized one: with limit 10 and an
    // empty body at the start, 10 bytes pass and an 11th gives the failure.
    if (uint32_t error = ReadUpTo(stream, limit + 1, deadline, body)) {
        return error;
    }
    return body.size() > limit ? kNetErrorOutOfMemory : kNetErrorNone;
}

uint32_t ReadGatewayBody(NetStream& stream, std::optional<size_t> length, NetDeadline deadline,
                         std::string& body) {
    if (uint32_t error =
            ReadUpTo(stream, length.value_or(kUnannouncedGatewayBody), deadline, body)) {
        return error;
    }
    // A close before the end is a failure only against an announced length; without one, whatever
    // arrived is the body, even if empty.
    return length && body.size() < *length ? kNetErrorEndOfStream : kNetErrorNone;
}

}  // namespace torvex
