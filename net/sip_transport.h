#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/isbc.h"
#include "platform/unique_fd.h"

namespace torvex {

// One received datagram that passed the transport's checks and its hook, ready to be parsed.
struct SipDatagram {
    // In the transport's receive buffer, a NUL after the last byte; valid until the next receive.
    const char* data = nullptr;
    size_t length = 0;
    std::string source_address;
    int source_port = 0;
};

// The UDP transport of one SIP stack: its socket, its datagram hook and the send and receive
// steps every datagram goes through. Receiving belongs to the thread that drives the stack; the
// sends and SetSbc may come from any thread.
class SipTransport {
public:
    // An outgoing message is built in this many bytes, a NUL included.
    static constexpr size_t kSendBufferSize = 8092;
    // Each datagram is received into this many bytes; one that fills all but the last is dropped.
    static constexpr size_t kReceiveBufferSize = 8192;
    // One receive call takes up to this many datagrams, each into a buffer of its own.
    static constexpr int kReceiveSlots = 8;

    SipTransport() = default;
    ~SipTransport();

    SipTransport(const SipTransport&) = delete;
    SipTransport& operator=(const SipTransport&) = delete;

    // Binds the UDP socket to a dotted IPv4 address and port (0 takes a free port).
    bool Open(const std::string& address, int port);
    // Takes a UDP socket bound already on that dotted IPv4 address.
    bool Adopt(const std::string& address, platform::UniqueFd bound);
    int Socket() const { return socket_.get(); }
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }

    // Attaches a hook (not owned), or detaches with null; the hook acts from the next datagram.
    void SetSbc(ISBC* hook) { sbc_.store(hook); }

    // Sends one message text to a dotted IPv4 address. The text ends at its first NUL byte. False
    // when it did not leave in full: too long for the send buffer, or the send failed or was short.
    // A relay hook that sends the datagram itself counts as sent.
    bool Send(const std::string& message, const std::string& address, int port);

    // Any thread: sends the bytes as they are, past the hook, from the transport's port (a NAT
    // keep-alive or a hole punch). False when they did not leave in full.
    bool SendBytes(std::span<const uint8_t> bytes, const std::string& address, int port);

    // Receives what is waiting on the socket without waiting, at most `most` datagrams, and gives
    // `take` each one that is not empty, too long, or dropped. Returns how many it read; fewer
    // than `most` means the socket has nothing more for now.
    int ReceiveWaiting(int most, const std::function<void(const SipDatagram&)>& take);
    // The same, but waits up to `wait` (more than zero) for the first datagram when none is
    // waiting: in the receive call itself, so a wait for the socket alone costs one system call.
    // The socket's own timer rounds the wait up to the system's clock tick.
    int ReceiveWithin(timeval wait, int most, const std::function<void(const SipDatagram&)>& take);
    // Any thread: ends a wait in ReceiveWithin (or makes the socket readable for a select) with an
    // empty datagram to the socket itself, which the receive steps drop.
    void Wake();

private:
    // Learns the port of the bound socket; false, the socket closed, when it cannot.
    bool TakeBound(const std::string& address);
    // Receives up to `most` datagrams, the first with the flags given, the rest without waiting.
    int Receive(int first_flags, int most, const std::function<void(const SipDatagram&)>& take);
    // The checks and the hook for one datagram received into the buffer; nullopt when it goes.
    std::optional<SipDatagram> Accept(char* buffer, size_t received, const sockaddr_in& source);

    platform::UniqueFd socket_;
    std::string address_;
    int port_ = 0;
    std::atomic<ISBC*> sbc_{nullptr};
    // kReceiveSlots buffers of kReceiveBufferSize bytes, made with the first receive; not
    // cleared, only the bytes received are read.
    std::unique_ptr<char[]> receive_buffer_;
    // The receive timeout the socket has now (owner's thread); none set while negative.
    timeval receive_timeout_{-1, 0};
};

}  // namespace torvex
