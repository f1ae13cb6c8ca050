#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The byte streams the network library speaks its protocols over (proxy handshakes, HTTP heads
// and bodies, gateway answers): a connected socket, or bytes in memory for tests and fuzzing.
// Every operation answers 0 or one of the library's failure codes (im/net_last_error.h).
namespace torvex {

using NetDeadline = std::chrono::steady_clock::time_point;

// A deadline `ms` milliseconds from now.
NetDeadline DeadlineIn(uint32_t ms);

class NetStream {
public:
    virtual ~NetStream() = default;

    // Sends every byte.
    virtual uint32_t Write(std::string_view bytes) = 0;

    // Takes up to max bytes, waiting no later than the deadline for the first: `got` is 0 once
    // the peer has closed.
    virtual uint32_t Read(char* into, size_t max, NetDeadline deadline, size_t& got) = 0;

    // Copies up to max of the bytes waiting at the front without taking them. Waits, no later
    // than the deadline, until more than `seen` bytes wait, max bytes wait, or the peer has
    // finished sending; so `got` equals `seen` only when no more will come (0: closed).
    virtual uint32_t Peek(char* into, size_t max, size_t seen, NetDeadline deadline,
                          size_t& got) = 0;

    // Takes `count` bytes that a peek has shown.
    virtual uint32_t Skip(size_t count) = 0;
};

// Takes exactly `length` bytes: 11 when the peer closes first, 1460 past the deadline.
uint32_t ReadExactly(NetStream& stream, char* into, size_t length, NetDeadline deadline);

// A connected socket the stream does not own. recv_flags are added to every receive (but for
// peeking, which is the stream's own business).
class SocketStream final : public NetStream {
public:
    explicit SocketStream(int fd, int recv_flags = 0)
        : fd_(fd), recv_flags_(recv_flags & ~MSG_PEEK) {}

    uint32_t Write(std::string_view bytes) override;
    uint32_t Read(char* into, size_t max, NetDeadline deadline, size_t& got) override;
    uint32_t Peek(char* into, size_t max, size_t seen, NetDeadline deadline, size_t& got) override;
    uint32_t Skip(size_t count) override;

private:
    const int fd_;
    const int recv_flags_;
};

// Reads come from a fixed answer, given in pieces of at most `piece` bytes so that readers meet
// the boundaries a network makes; what is written is kept. The answer ends with its bytes.
class MemoryStream final : public NetStream {
public:
    explicit MemoryStream(std::string answer, size_t piece = SIZE_MAX)
        : answer_(std::move(answer)), piece_(piece == 0 ? 1 : piece) {}

    uint32_t Write(std::string_view bytes) override;
    uint32_t Read(char* into, size_t max, NetDeadline deadline, size_t& got) override;
    uint32_t Peek(char* into, size_t max, size_t seen, NetDeadline deadline, size_t& got) override;
    uint32_t Skip(size_t count) override;

    const std::string& Written() const { return written_; }
    // The answer's bytes not taken yet.
    std::string_view Rest() const { return std::string_view(answer_).substr(position_); }

private:
    std::string answer_;
    size_t piece_;
    size_t position_ = 0;
    // How far the answer has "arrived": peeks see it grow piece by piece.
    size_t arrived_ = 0;
    std::string written_;
};

// Waits until the socket has one of the poll events, no later than the deadline: 0, 1460 past
// the deadline, or the socket's failure.
uint32_t WaitForSocket(int fd, short events, NetDeadline deadline);

}  // namespace torvex
