#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace torvex {

// The byte stream that the screen server's clients and the viewer talk RFB over: a TCP
// connection (DSTcpSocket) or a virtual connection of the UDP hole-punching transport
// (DSUdpSocket). Operations on a socket that has no connection return false, 0 or none.
class DSSocket {
public:
    static constexpr int32_t kKindTcp = -1;
    static constexpr int32_t kKindUdp = 2;
    // What PeerName and OwnName give when there is no address to show.
    static constexpr const char* kUnavailable = "<unavailable>";

    explicit DSSocket(int32_t kind) : kind_(kind) {}
    virtual ~DSSocket() = default;

    DSSocket(const DSSocket&) = delete;
    DSSocket& operator=(const DSSocket&) = delete;

    virtual uint32_t GetLocalId() const = 0;
    virtual uint32_t GetPeerId() const = 0;
    int32_t GetKind() const { return kind_; }

    virtual bool Create() = 0;
    virtual bool Shutdown() = 0;
    virtual bool Close() = 0;
    virtual bool Bind(uint32_t port, bool loopback_only) = 0;
    virtual bool Connect(const std::string& host, uint32_t port) = 0;
    virtual bool Listen() = 0;
    virtual std::unique_ptr<DSSocket> Accept() = 0;
    virtual std::string PeerName() const = 0;
    virtual std::string OwnName() const = 0;
    virtual bool SetTimeouts(uint32_t milliseconds) = 0;

    // One send or receive: the count moved, 0, or -1 (errno tells why; EAGAIN when it would
    // have blocked).
    virtual int32_t SendRaw(const void* data, uint32_t length) = 0;
    virtual int32_t RecvRaw(void* buffer, uint32_t length) = 0;
    // True once every byte has gone out / exactly length bytes have been read.
    virtual bool SendExact(const void* data, uint32_t length) = 0;
    virtual bool RecvExact(void* buffer, uint32_t length) = 0;
    virtual bool Queue(const void* data, uint32_t length) = 0;

private:
    int32_t kind_;
};

}  // namespace torvex
