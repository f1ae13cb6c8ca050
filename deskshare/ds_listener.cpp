#include "deskshare/ds_listener.h"

#include "deskshare/ds_connection_acceptor.h"
#include "deskshare/ds_punch_transport.h"

namespace torvex {

DSListener::DSListener(uint32_t transport_kind, uint32_t transport_id, DSPunchTransport& transport)
    : transport_kind_(transport_kind), transport_id_(transport_id), transport_(transport) {}

DSListener::~DSListener() {
    if (accept_thread_) {
        accept_thread_->Stop();
    }
    if (transport_started_) {
        transport_.SetListener(nullptr);
        transport_.Stop();
    }
}

bool DSListener::Start(DSConnectionAcceptor& server, uint32_t port) {
    server_ = &server;
    port_ = port;
    if (transport_kind_ != 0) {
        // Listening first, so that a peer connecting the moment the socket opens is served.
        transport_.SetListener(this);
        transport_started_ = transport_.Start(port, transport_id_);
        if (!transport_started_) {
            transport_.SetListener(nullptr);
        }
        return transport_started_;
    }
    accept_thread_ = std::make_unique<DSAcceptThread>();
    if (!accept_thread_->Start(server, port)) {
        accept_thread_.reset();
        return false;
    }
    return true;
}

void DSListener::OnConnect(DSSocket& socket) {
    server_->AcceptConnection(&socket, 0);
}

}  // namespace torvex
