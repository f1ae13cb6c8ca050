#pragma once

#include <cstdint>
#include <memory>

#include "deskshare/ds_accept_thread.h"

namespace torvex {

class DSPunchTransport;
class DSConnectionAcceptor;
class DSSocket;

// Brings a screen server its viewers: over TCP through an accept thread, or over the UDP
// hole-punching transport, whose thread reports each peer that connects.
class DSListener {
public:
    // transport_kind: 0 TCP, anything else UDP over the given transport.
    DSListener(uint32_t transport_kind, uint32_t transport_id, DSPunchTransport& transport);
    virtual ~DSListener();

    DSListener(const DSListener&) = delete;
    DSListener& operator=(const DSListener&) = delete;

    // A peer's virtual socket became connected (the transport's thread).
    virtual void OnConnect(DSSocket& socket);
    // False when the server cannot be reached on the port.
    virtual bool Start(DSConnectionAcceptor& server, uint32_t port);

    // The TCP listening port while one listens (tests start on port 0).
    uint16_t TcpPort() const { return accept_thread_ ? accept_thread_->Port() : 0; }

private:
    DSConnectionAcceptor* server_ = nullptr;
    uint32_t port_ = 0;
    const uint32_t transport_kind_;
    const uint32_t transport_id_;
    DSPunchTransport& transport_;
    bool transport_started_ = false;
    std::unique_ptr<DSAcceptThread> accept_thread_;
};

}  // namespace torvex
