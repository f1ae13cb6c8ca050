#include "deskshare/ds_udp_socket.h"

#include "deskshare/ds_punch_transport.h"

namespace torvex {

DSUdpSocket::DSUdpSocket(DSPunchTransport& transport, uint32_t own_id, uint32_t peer_id)
    : DSSocket(kKindUdp),
      transport_(transport),
      outgoing_(true),
      own_id_(own_id),
      peer_id_(peer_id) {}

DSUdpSocket::DSUdpSocket(DSPunchTransport& transport, const std::string& peer_ip,
                         uint32_t peer_port, uint32_t own_id, uint32_t peer_id)
    : DSSocket(kKindUdp),
      transport_(transport),
      outgoing_(false),
      own_id_(own_id),
      peer_id_(peer_id) {
    // The peer's announced address is always a dotted one; anything else reaches nobody.
    peer_ = DSInetAddress::Parse(peer_ip, peer_port).value_or(DSInetAddress{});
    transport_.AddConnection(*this, peer_id);
}

DSUdpSocket::~DSUdpSocket() {
    Close();
    transport_.RemoveConnection(*this);
}

bool DSUdpSocket::Close() {
    if (connected_.exchange(false)) {
        buffer_.Close();
        transport_.SendClose(*this);
    }
    if (outgoing_) {
        transport_.Stop();
    }
    return true;
}

bool DSUdpSocket::Bind(uint32_t port, bool /*loopback_only*/) {
    local_port_ = port;
    return outgoing_;
}

bool DSUdpSocket::Connect(const std::string& host, uint32_t port) {
    if (!outgoing_) {
        return false;
    }
    transport_.Start(local_port_, own_id_);
    const std::optional<DSInetAddress> peer = DSInetAddress::Resolve(host, port);
    if (!peer) {
        return false;
    }
    SetPeerAddress(*peer);
    transport_.AddConnection(*this, peer_id_);
    // Emptied before the connect goes out: the peer may answer the moment it arrives, before
    // the acknowledgement is back.
    buffer_.Reset();
    if (!transport_.SendConnect(*this)) {
        return false;
    }
    connected_ = true;
    return true;
}

int32_t DSUdpSocket::SendRaw(const void* data, uint32_t length) {
    if (!connected_) {
        return 0;
    }
    return transport_.SendData(*this, {static_cast<const uint8_t*>(data), length}) ? 1 : 0;
}

int32_t DSUdpSocket::RecvRaw(void* buffer, uint32_t length) {
    if (!connected_) {
        return 0;
    }
    return buffer_.Read(static_cast<uint8_t*>(buffer), length);
}

bool DSUdpSocket::SendExact(const void* data, uint32_t length) {
    return SendRaw(data, length) != 0;
}

bool DSUdpSocket::RecvExact(void* buffer, uint32_t length) {
    return connected_ && buffer_.ReadExact(static_cast<uint8_t*>(buffer), length);
}

bool DSUdpSocket::Queue(const void* data, uint32_t length) {
    return SendRaw(data, length) != 0;
}

DSInetAddress DSUdpSocket::PeerAddress() const {
    std::lock_guard lock(address_lock_);
    return peer_;
}

void DSUdpSocket::SetPeerAddress(const DSInetAddress& address) {
    std::lock_guard lock(address_lock_);
    peer_ = address;
}

void DSUdpSocket::MarkClosed() {
    if (connected_.exchange(false)) {
        buffer_.Close();
    }
}

void DSUdpSocket::MarkConnected() {
    buffer_.Reset();
    connected_ = true;
}

bool DSUdpSocket::Deliver(std::span<const uint8_t> data) {
    return buffer_.Deliver(data.data(), data.size());
}

}  // namespace torvex
