#pragma once

#include <cstdint>

namespace torvex {

class DSSocket;

// Whom the listener hands new viewer connections: the screen server.
class DSConnectionAcceptor {
public:
    virtual ~DSConnectionAcceptor() = default;

    // A new connection, on the accept thread or the transport's thread. A TCP socket arrives
    // owned: the acceptor deletes it unless it keeps it. A UDP virtual socket stays with
    // whoever made it.
    virtual void AcceptConnection(DSSocket* socket, uint32_t value) = 0;
    // Whether TCP listens on 127.0.0.1 only.
    virtual bool GetLoopbackOnly() const = 0;
};

}  // namespace torvex
