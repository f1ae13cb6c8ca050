#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace torvex::test {

// Socket helpers for the servers that tests start; every wait is bounded.
bool ReadExactly(int fd, void* into, size_t length, int timeout_ms = 5000);
// Reads byte by byte up to and including `end`; false at the end of the stream, past max bytes
// or the time-out.
bool ReadUntil(int fd, std::string_view end, std::string& out, size_t max = 65536,
               int timeout_ms = 5000);
// Reads until the peer closes (or the time-out); what came.
std::string ReadToEnd(int fd, int timeout_ms = 5000);
bool WriteAll(int fd, std::string_view bytes);
// Copies bytes both ways until either side closes.
void Relay(int a, int b);
// A socket connected to the address; invalid when that fails.
platform::UniqueFd ConnectTo(const std::string& address, uint16_t port);

// A TCP server on a loopback address (127.77.N.x) for tests: each accepted connection is handed
// to the handler on a thread of its own. Stop, or the destructor, shuts the listener and every
// connection down and waits for the handlers.
class LoopbackTcpServer {
public:
    using Handler = std::function<void(int fd)>;

    LoopbackTcpServer(std::string address, Handler handler);
    ~LoopbackTcpServer();

    LoopbackTcpServer(const LoopbackTcpServer&) = delete;
    LoopbackTcpServer& operator=(const LoopbackTcpServer&) = delete;

    // Listens on a free port.
    bool Start();
    void Stop();

    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }
    // The remote port of every connection accepted so far, in order.
    std::vector<uint16_t> RemotePorts() const;
    // Waits up to timeout_ms until `count` connections have been accepted.
    bool WaitForConnections(size_t count, int timeout_ms = 5000) const;

private:
    void AcceptLoop();

    const std::string address_;
    const Handler handler_;
    platform::UniqueFd listener_;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable accepted_;
    std::vector<int> open_;
    std::vector<std::thread> handlers_;
    std::vector<uint16_t> remote_ports_;
    bool stopping_ = false;
};

// Sends back everything it receives.
LoopbackTcpServer::Handler EchoHandler();

}  // namespace torvex::test
