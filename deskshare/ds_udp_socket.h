#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "deskshare/ds_inet_address.h"
#include "deskshare/ds_recv_buffer.h"
#include "deskshare/ds_socket.h"

namespace torvex {

class DSPunchTransport;

// One virtual connection of the UDP hole-punching transport, used as a stream socket. An
// outgoing socket (the viewer's) binds to its local port and connects to the sharing side; a
// peer socket (the sharing side's) waits in the transport's table for that peer and becomes
// connected when the peer's connect datagram arrives. Sends return once the peer has
// acknowledged every chunk; received bytes wait in the receive buffer for the reader.
class DSUdpSocket : public DSSocket {
public:
    // Outgoing.
    DSUdpSocket(DSPunchTransport& transport, uint32_t own_id, uint32_t peer_id);
    // Toward the peer, added to the transport's table at once (not connected).
    DSUdpSocket(DSPunchTransport& transport, const std::string& peer_ip, uint32_t peer_port,
                uint32_t own_id, uint32_t peer_id);
    ~DSUdpSocket() override;

    uint32_t GetLocalId() const override { return own_id_; }
    uint32_t GetPeerId() const override { return peer_id_; }

    bool Create() override { return false; }
    bool Shutdown() override { return false; }
    bool Close() override;
    // Records the local port the transport will use; false for a peer socket.
    bool Bind(uint32_t port, bool loopback_only) override;
    // Starts the transport, adds the connection and waits for the peer to acknowledge the
    // connect datagram. False for a peer socket.
    bool Connect(const std::string& host, uint32_t port) override;
    bool Listen() override { return false; }
    std::unique_ptr<DSSocket> Accept() override { return nullptr; }
    std::string PeerName() const override { return PeerAddress().IpText(); }
    std::string OwnName() const override { return kUnavailable; }
    bool SetTimeouts(uint32_t) override { return false; }

    // Not connected: 0. Otherwise 1 once every byte was acknowledged, else 0.
    int32_t SendRaw(const void* data, uint32_t length) override;
    int32_t RecvRaw(void* buffer, uint32_t length) override;
    bool SendExact(const void* data, uint32_t length) override;
    bool RecvExact(void* buffer, uint32_t length) override;
    bool Queue(const void* data, uint32_t length) override;

    bool IsConnected() const { return connected_; }
    DSInetAddress PeerAddress() const;
    std::size_t ReceiveCapacity() const { return buffer_.Capacity(); }

    // Called by the transport's thread.
    void SetPeerAddress(const DSInetAddress& address);
    void MarkClosed();
    void MarkConnected();
    // False when the reader has fallen too far behind to take more.
    bool Deliver(std::span<const uint8_t> data);

private:
    DSPunchTransport& transport_;
    const bool outgoing_;
    std::atomic<bool> connected_ = false;
    uint32_t local_port_ = 0;
    const uint32_t own_id_;
    const uint32_t peer_id_;
    mutable std::mutex address_lock_;
    DSInetAddress peer_;
    DSRecvBuffer buffer_;
};

}  // namespace torvex
