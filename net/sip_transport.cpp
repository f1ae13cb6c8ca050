#include "net/sip_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "net/socket_address.h"
#include "platform/log.h"

namespace torvex {

SipTransport::~SipTransport() = default;

bool SipTransport::Open(const std::string& address, int port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (socket_.valid() || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        return false;
    }
    socket_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket_.valid()) {
        return false;
    }
    if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        socket_.reset();
        return false;
    }
    return TakeBound(address);
}

bool SipTransport::Adopt(const std::string& address, platform::UniqueFd bound) {
    if (socket_.valid() || !bound.valid()) {
        return false;
    }
    socket_ = std::move(bound);
    return TakeBound(address);
}

bool SipTransport::TakeBound(const std::string& address) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        socket_.reset();
        return false;
    }
    address_ = address;
    port_ = ntohs(local.sin_port);
    return true;
}

bool SipTransport::Send(const std::string& message, const std::string& address, int port) {
    if (message.size() >= kSendBufferSize) {
        LogLine("SIP message of " + std::to_string(message.size()) +
                " bytes does not fit the send buffer; not sent");
        return false;
    }
    // The message leaves as a NUL-terminated text, so a NUL in its body ends it there. The hook
    // may change the copy; it is the thread's, kept for its next message.
    thread_local std::string text;
    text.assign(message.data(), strnlen(message.data(), message.size()));

    if (ISBC* hook = sbc_.load()) {
        if (hook->GetMode() == SBC_MODE_REWRITE) {
            hook->RewriteOutgoing(text);
        } else if (hook->GetMode() == SBC_MODE_RELAY &&
                   hook->SendOutgoing(text, socket_.get(), address, port)) {
            return true;
        }
    }

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return false;
    }
    ssize_t sent = sendto(socket_.get(), text.data(), text.size(), 0,
                          reinterpret_cast<sockaddr*>(&target), sizeof(target));
    return sent == static_cast<ssize_t>(text.size());
}

bool SipTransport::SendBytes(std::span<const uint8_t> bytes, const std::string& address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (!socket_.valid() || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return false;
    }
    const ssize_t sent = sendto(socket_.get(), bytes.data(), bytes.size(), 0,
                                reinterpret_cast<sockaddr*>(&target), sizeof(target));
    return sent == static_cast<ssize_t>(bytes.size());
}

int SipTransport::ReceiveWaiting(int most, const std::function<void(const SipDatagram&)>& take) {
    return Receive(MSG_DONTWAIT, most, take);
}

int SipTransport::ReceiveWithin(timeval wait, int most,
                                const std::function<void(const SipDatagram&)>& take) {
    // Set only when it changes: a turn that no timer cuts short waits as long as the last one.
    if (wait.tv_sec != receive_timeout_.tv_sec || wait.tv_usec != receive_timeout_.tv_usec) {
        if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
            return ReceiveWaiting(most, take);
        }
        receive_timeout_ = wait;
    }
    return Receive(MSG_WAITFORONE, most, take);
}

void SipTransport::Wake() {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(static_cast<uint16_t>(port_));
    if (!socket_.valid() || inet_pton(AF_INET, address_.c_str(), &self.sin_addr) != 1) {
        return;
    }
    // A full receive buffer drops it, but then the socket is readable anyway.
    [[maybe_unused]] const ssize_t sent = sendto(socket_.get(), nullptr, 0, MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&self), sizeof(self));
}

int SipTransport::Receive(int first_flags, int most,
                          const std::function<void(const SipDatagram&)>& take) {
    if (!receive_buffer_) {
        receive_buffer_ =
            std::make_unique_for_overwrite<char[]>(kReceiveSlots * kReceiveBufferSize);
    }
    std::array<mmsghdr, kReceiveSlots> headers{};
    std::array<iovec, kReceiveSlots> slots{};
    std::array<sockaddr_in, kReceiveSlots> sources{};
    for (int i = 0; i < kReceiveSlots; ++i) {
        slots[i] = {receive_buffer_.get() + i * kReceiveBufferSize, kReceiveBufferSize};
        headers[i].msg_hdr.msg_iov = &slots[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &sources[i];
    }
    int taken = 0;
    int flags = first_flags;
    while (taken < most) {
        const int asked = std::min(kReceiveSlots, most - taken);
        for (int i = 0; i < asked; ++i) {
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
        const int got =
            recvmmsg(socket_.get(), headers.data(), static_cast<unsigned>(asked), flags, nullptr);
        if (got <= 0) {
            break;
        }
        flags = MSG_DONTWAIT;
        taken += got;
        for (int i = 0; i < got; ++i) {
            if (std::optional<SipDatagram> datagram =
                    Accept(static_cast<char*>(slots[i].iov_base), headers[i].msg_len, sources[i])) {
                take(*datagram);
            }
        }
        if (got < asked) {
            break;
        }
    }
    return taken;
}

std::optional<SipDatagram> SipTransport::Accept(char* buffer, size_t received,
                                                const sockaddr_in& source) {
    if (received == 0 || received + 1 >= kReceiveBufferSize) {
        return std::nullopt;
    }
    SipDatagram datagram;
    const SocketAddress from(source);
    int source_port = from.Port();
    datagram.source_address = from.Host();
    auto length = static_cast<int32_t>(received);
    ISBC* hook = sbc_.load();
    if (hook != nullptr && hook->GetMode() == SBC_MODE_RELAY) {
        // The relay enciphers in whole 8-byte blocks; anything else is not from a peer.
        if (received % 8 != 0 ||
            !hook->FilterIncoming(buffer, length, datagram.source_address, source_port) ||
            length <= 0 || static_cast<size_t>(length) > received) {
            return std::nullopt;
        }
    }
    buffer[length] = '\0';
    datagram.data = buffer;
    datagram.length = static_cast<size_t>(length);
    datagram.source_port = source_port;
    return datagram;
}

}  // namespace torvex
