#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "deskshare/ds_tcp_socket.h"

namespace torvex {

class DSConnectionAcceptor;

// Accepts TCP viewers for a screen server and hands each one to it.
class DSAcceptThread {
public:
    DSAcceptThread() = default;
    ~DSAcceptThread();

    DSAcceptThread(const DSAcceptThread&) = delete;
    DSAcceptThread& operator=(const DSAcceptThread&) = delete;

    // Listens on the port (on 127.0.0.1 only when the server says so) and starts the thread;
    // false, with no thread, when the listening socket cannot be set up.
    bool Start(DSConnectionAcceptor& server, uint32_t port);
    // Wakes a blocked accept, waits for the thread to end and closes the listening socket.
    // Nothing accepted after this reaches the server.
    void Stop();

    // The listening port (useful when Start was given 0); 0 when not listening.
    uint16_t Port() const { return listening_.LocalPort(); }

private:
    void Run();

    DSTcpSocket listening_;
    DSConnectionAcceptor* server_ = nullptr;
    uint32_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace torvex
