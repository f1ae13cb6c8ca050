#pragma once

#include <atomic>
#include <cstdint>

namespace torvex {

class DSSocket;

// TODO(scaffold): the screen server. Its own issue replaces this with the peer table, the
// clients and the desktop; here it holds the settings the listener reads and refuses every
// connection, as a server without permitted peers does.
class DSServer {
public:
    explicit DSServer(uint32_t own_transport_id) : own_transport_id_(own_transport_id) {}
    virtual ~DSServer() = default;

    DSServer(const DSServer&) = delete;
    DSServer& operator=(const DSServer&) = delete;

    // A new connection, on the accept thread or the transport's thread. A TCP socket arrives
    // owned: the server deletes it unless it keeps it. A UDP virtual socket stays with the peer
    // entry that made it.
    virtual void AcceptConnection(DSSocket* socket, uint32_t value);

    bool SetLoopbackOnly(bool value);
    bool GetLoopbackOnly() const { return loopback_only_; }
    uint32_t OwnTransportId() const { return own_transport_id_; }

private:
    uint32_t own_transport_id_;
    std::atomic<bool> loopback_only_ = false;
};

}  // namespace torvex
