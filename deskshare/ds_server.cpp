#include "deskshare/ds_server.h"

#include "deskshare/ds_socket.h"

namespace torvex {

void DSServer::AcceptConnection(DSSocket* socket, uint32_t /*value*/) {
    if (socket != nullptr && socket->GetKind() == DSSocket::kKindTcp) {
        delete socket;
    }
}

bool DSServer::SetLoopbackOnly(bool value) {
    loopback_only_ = value;
    return true;
}

}  // namespace torvex
