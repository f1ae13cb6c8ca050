/*
 * Moves bytes for the protocol code through one interface, over a socket or over a fixed answer in
 * memory. A reader typically peeks with a growing `seen` until it has a whole unit, then skips
 * what it used, or reads directly. Deadlines are fixed points in time, so retries and repeated
 * waits do not extend them. SocketStream tries the receive first and waits only when nothing is
 * there; MemoryStream never waits and plays the arrival of data piece by piece.
 */
#include "im/net_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "im/net_last_error.h"

namespace torvex {
namespace {

using Clock = std::chrono::steady_clock;

// While bytes wait that do not yet make what the reader needs, it looks again this often.
constexpr auto kPeekPause = std::chrono::milliseconds(10);

int MillisecondsUntil(NetDeadline deadline) {
    // Rounding up keeps a remaining 0.3 ms from becoming 0, which would report the time-out early.
    // A deadline already past gives 0, so poll still checks once without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

bool Retry(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

NetDeadline DeadlineIn(uint32_t ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

uint32_t ReadExactly(NetStream& stream, char* into, size_t length, NetDeadline deadline) {
    size_t done = 0;
    while (done < length) {
        size_t got = 0;
        // Each round gets the same deadline, so a peer that trickles bytes cannot stretch the
        // total wait. Bytes read before a failure are gone from the stream.
        if (uint32_t error = stream.Read(into + done, length - done, deadline, got)) {
            return error;
        }
        if (got == 0) {
            return kNetErrorMalformed;
        }
        done += got;
    }
    return kNetErrorNone;
}

uint32_t WaitForSocket(int fd, short events, NetDeadline deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
        // poll also reports errors and hang-ups that were not asked for, so success here means
        // only that the next socket call will not wait; that call brings out the failure.
        if (ready > 0) {
            return kNetErrorNone;
        }
        if (ready == 0) {
            return kNetErrorTimeout;
        }
        if (errno != EINTR) {
            return SocketErrorCode(errno);
        }
    }
}

uint32_t SocketStream::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error code instead of a SIGPIPE.
        // send may take only part of the bytes, hence the loop.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SocketErrorCode(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return kNetErrorNone;
}

uint32_t SocketStream::Read(char* into, size_t max, NetDeadline deadline, size_t& got) {
    for (;;) {
        // MSG_DONTWAIT affects this call alone and leaves the descriptor's mode as it is. Bytes
        // already waiting are returned even when the deadline has passed.
        const ssize_t n = recv(fd_, into, max, recv_flags_ | MSG_DONTWAIT);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return kNetErrorNone;
        }
        if (!Retry(errno)) {
            return SocketErrorCode(errno);
        }
        if (uint32_t error = WaitForSocket(fd_, POLLIN, deadline)) {
            return error;
        }
    }
}

uint32_t SocketStream::Peek(char* into, size_t max, size_t seen, NetDeadline deadline,
                            size_t& got) {
    for (;;) {
        const ssize_t n = recv(fd_, into, max, recv_flags_ | MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && !Retry(errno)) {
            return SocketErrorCode(errno);
        }
        const auto waiting = static_cast<size_t>(std::max<ssize_t>(n, 0));
        // With seen 10 and max 100, 10 waiting bytes are not enough but 11 are. A full buffer also
        // ends the wait, since no later peek could show more.
        if (n == 0 || waiting > seen || waiting == max) {
            got = waiting;
            return kNetErrorNone;
        }
        if (waiting > 0) {
            // Nothing new behind what was seen: has the peer finished sending?
            pollfd entry{fd_, POLLRDHUP, 0};
            if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                got = waiting;
                return kNetErrorNone;
            }
            if (Clock::now() >= deadline) {
                return kNetErrorTimeout;
            }
            // Waiting for POLLIN would return at once, because the bytes already seen are still
            // queued; a short sleep avoids spinning.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(kPeekPause, deadline - Clock::now()));
        } else if (uint32_t error = WaitForSocket(fd_, POLLIN | POLLRDHUP, deadline)) {
            return error;
        }
    }
}

uint32_t SocketStream::Skip(size_t count) {
    char sink[512];
    while (count > 0) {
        // This receive may block and has no deadline, so count must not exceed what a peek has
        // shown. A count of 1300 is taken as 512, 512 and 276.
        const ssize_t n = recv(fd_, sink, std::min(count, sizeof(sink)), recv_flags_);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 ? kNetErrorEndOfStream : SocketErrorCode(errno);
        }
        count -= static_cast<size_t>(n);
    }
    return kNetErrorNone;
}

uint32_t MemoryStream::Write(std::string_view bytes) {
    written_.append(bytes);
    return kNetErrorNone;
}

uint32_t MemoryStream::Read(char* into, size_t max, NetDeadline, size_t& got) {
    got = std::min({max, piece_, answer_.size() - position_});
    std::memcpy(into, answer_.data() + position_, got);
    position_ += got;
    // arrived_ must not fall behind position_, or the unsigned subtraction in Peek would wrap.
    arrived_ = std::max(arrived_, position_);
    return kNetErrorNone;
}

uint32_t MemoryStream::Peek(char* into, size_t max, size_t seen, NetDeadline, size_t& got) {
    // With 10 bytes and pieces of 4, peeks with seen 0, 4 and 8 give 4, 8 and 10; one with seen 10
    // gives 10 again, which tells the reader that the answer has ended.
    if (arrived_ - position_ <= seen) {
        const size_t base = std::min(answer_.size(), std::max(arrived_, position_ + seen));
        arrived_ = base + std::min(piece_, answer_.size() - base);
    }
    got = std::min(max, arrived_ - position_);
    std::memcpy(into, answer_.data() + position_, got);
    return kNetErrorNone;
}

uint32_t MemoryStream::Skip(size_t count) {
    // The check comes before any move, so a failed skip leaves the position unchanged.
    if (count > answer_.size() - position_) {
        return kNetErrorEndOfStream;
    }
    position_ += count;
    arrived_ = std::max(arrived_, position_);
    return kNetErrorNone;
}

}  // namespace torvex
