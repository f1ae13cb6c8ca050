/*
 * Implements a byte stream on a POSIX TCP descriptor, used as a listener, an outgoing connection
 * or an accepted one. SendExact copies its bytes into the output queue, and Flush, called by
 * SendExact or by RecvExact while it waits, hands the front block to the system piece by piece.
 * One mutex guards the queue and the offset into its front block, and Flush holds it during the
 * send so that blocks leave in order. Create has to come before Bind, Listen or Connect, and both
 * exact-count loops rely on the non-blocking mode that Connect and Accept set.
 */
#include "deskshare/ds_tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "deskshare/ds_inet_address.h"

namespace torvex {
namespace {

// SendExact waits at most this long per poll. Running out only starts another wait, so it is no
// limit on the send as a whole.
constexpr int kSendWaitMs = 1000;
// 50 microseconds. RecvExact decides before each wait whether to ask for writability, so this
// bounds how long output queued by another thread goes unnoticed.
constexpr long kReceiveWaitNs = 50'000;

bool SetOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Serves both ends, since getpeername and getsockname share a signature. Gives the IPv4 address
// without the port.
std::string NameOf(int fd, int (*get_name)(int, sockaddr*, socklen_t*)) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || get_name(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return DSSocket::kUnavailable;
    }
    return DSInetAddress{address.sin_addr.s_addr, 0}.IpText();
}

}  // namespace

DSTcpSocket::DSTcpSocket(platform::UniqueFd accepted) : DSSocket(kKindTcp) {
    socket_ = std::move(accepted);
}

DSTcpSocket::~DSTcpSocket() {
    Close();
}

// Replaces any earlier socket. The new descriptor moves into socket_ only after both options are
// set, so a failure leaves the object without a socket.
bool DSTcpSocket::Create() {
    if (socket_.valid()) {
        Close();
    }
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid() || !SetOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1) ||
        !SetOption(fd.get(), IPPROTO_TCP, TCP_NODELAY, 1)) {
        return false;
    }
    socket_ = std::move(fd);
    return true;
}

// The offset goes back to 0 together with the queue, because it belongs to the front block that is
// dropped here.
bool DSTcpSocket::Shutdown() {
    if (socket_.valid()) {
        ::shutdown(socket_.get(), SHUT_RDWR);
    }
    std::lock_guard lock(output_lock_);
    output_.clear();
    first_block_sent_ = 0;
    return true;
}

// A second call finds no descriptor and does nothing, so the destructor may follow an explicit
// Close.
bool DSTcpSocket::Close() {
    if (socket_.valid()) {
        Shutdown();
        socket_.reset();
    }
    return true;
}

bool DSTcpSocket::Bind(uint32_t port, bool loopback_only) {
    // A port above 65535 is refused because the cast below would wrap it: 65537 would bind port 1.
    if (!socket_.valid() || port > 0xFFFF) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    return bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool DSTcpSocket::Connect(const std::string& host, uint32_t port) {
    if (!socket_.valid()) {
        return false;
    }
    const std::optional<DSInetAddress> peer = DSInetAddress::Resolve(host, port);
    if (!peer) {
        return false;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    // The resolved port is in host order and needs converting; the address is already in network
    // order.
    remote.sin_port = htons(peer->port);
    remote.sin_addr.s_addr = peer->ip;
    int result = -1;
    do {
        result = connect(socket_.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    } while (result != 0 && errno == EINTR);
    // Set only after connecting: on a non-blocking socket connect would return EINPROGRESS, which
    // counts as a failure here.
    return result == 0 && SetNonBlocking(socket_.get());
}

bool DSTcpSocket::Listen() {
    return socket_.valid() && listen(socket_.get(), kListenBacklog) == 0;
}

std::unique_ptr<DSSocket> DSTcpSocket::Accept() {
    if (!socket_.valid()) {
        return nullptr;
    }
    int accepted = -1;
    // ECONNABORTED concerns one peer that gave up while queued, not the listener, so the wait goes
    // on.
    do {
        accepted = accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (accepted < 0) {
        return nullptr;
    }
    platform::UniqueFd fd(accepted);
    if (!SetOption(fd.get(), IPPROTO_TCP, TCP_NODELAY, 1) || !SetNonBlocking(fd.get())) {
        ::shutdown(fd.get(), SHUT_RDWR);
        return nullptr;
    }
    return std::unique_ptr<DSSocket>(new DSTcpSocket(std::move(fd)));
}

std::string DSTcpSocket::PeerName() const {
    return NameOf(socket_.get(), getpeername);
}

std::string DSTcpSocket::OwnName() const {
    return NameOf(socket_.get(), getsockname);
}

uint16_t DSTcpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!socket_.valid() ||
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool DSTcpSocket::SetTimeouts(uint32_t milliseconds) {
    if (!socket_.valid()) {
        return false;
    }
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 us, as tv_usec has to stay below one million. 0 means no time
    // limit.
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

int32_t DSTcpSocket::SendRaw(const void* data, uint32_t length) {
    errno = 0;
    // A peer that has gone must fail the send, not raise SIGPIPE in the whole program.
    return static_cast<int32_t>(send(socket_.get(), data, length, MSG_NOSIGNAL));
}

int32_t DSTcpSocket::RecvRaw(void* buffer, uint32_t length) {
    errno = 0;
    return static_cast<int32_t>(recv(socket_.get(), buffer, length, 0));
}

// Copies the bytes, so the caller may reuse its buffer at once.
bool DSTcpSocket::Queue(const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard lock(output_lock_);
    if (output_.empty()) {
        first_block_sent_ = 0;
    }
    output_.emplace_back(bytes, bytes + length);
    return true;
}

bool DSTcpSocket::HasQueuedOutput() {
    std::lock_guard lock(output_lock_);
    return !output_.empty();
}

// Sends one piece per call: a block of 70000 bytes leaves as 32768, 32768 and 4464 if the system
// takes each piece whole. A send that would block counts as success and leaves the offset alone,
// so the next call resumes at the same byte.
bool DSTcpSocket::Flush() {
    std::lock_guard lock(output_lock_);
    if (output_.empty()) {
        return true;
    }
    const std::vector<uint8_t>& block = output_.front();
    const uint32_t rest = static_cast<uint32_t>(block.size()) - first_block_sent_;
    const int32_t sent = SendRaw(block.data() + first_block_sent_, std::min(rest, kFlushPiece));
    if (sent < 0) {
        return WouldBlock();
    }
    first_block_sent_ += static_cast<uint32_t>(sent);
    // An empty block ends here too: 0 bytes sent equal its size, and it is removed.
    if (first_block_sent_ == block.size()) {
        output_.pop_front();
        first_block_sent_ = 0;
    }
    return true;
}

// Waits until the whole queue is empty, not just its own block. A RecvExact on another thread may
// do part of the flushing.
bool DSTcpSocket::SendExact(const void* data, uint32_t length) {
    if (!socket_.valid()) {
        return false;
    }
    Queue(data, length);
    while (HasQueuedOutput()) {
        pollfd writable{socket_.get(), POLLOUT, 0};
        const int ready = poll(&writable, 1, kSendWaitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0 || (writable.revents & POLLOUT) == 0 || !Flush()) {
            return false;
        }
    }
    return true;
}

bool DSTcpSocket::RecvExact(void* buffer, uint32_t length) {
    if (length == 0) {
        return true;
    }
    if (!socket_.valid()) {
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t received = 0;
    const timespec step{0, kReceiveWaitNs};
    while (received < length) {
        // Writability is requested only while output waits. An idle socket is normally writable,
        // so asking every time would end each wait at once and make the loop spin.
        pollfd wanted{socket_.get(), static_cast<short>(POLLIN | (HasQueuedOutput() ? POLLOUT : 0)),
                      0};
        const int ready = ppoll(&wanted, 1, &step, nullptr);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0 || (wanted.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) == 0) {
            return false;
        }
        if ((wanted.revents & POLLOUT) != 0 && !Flush()) {
            return false;
        }
        // POLLHUP and POLLERR go on to the read as well: received data may still be buffered, and
        // recv reports the end or the error.
        if ((wanted.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const int32_t count = RecvRaw(bytes + received, length - received);
        if (count == 0 || (count < 0 && !WouldBlock())) {
            return false;
        }
        if (count > 0) {
            received += static_cast<uint32_t>(count);
        }
    }
    return true;
}

}  // namespace torvex
