#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::local_service {

// How many connections the web server serves at once, and for how long. A client of ours has a
// few requests in flight at a time, each on a fresh connection, and waits 120 s for an answer.
struct ConnectionLimits {
    // Connections in service at once: from all addresses, and from one address (several users
    // behind one router share it).
    std::size_t total = 512;
    std::size_t per_address = 32;
    // From a connection's opening to its close: its request, its handling and its answer. A
    // trickle of bytes does not extend it. A sign-in takes milliseconds; the largest body the
    // server reads (16 MiB) still passes in it at about 2.5 Mbit/s.
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
    // Opened connections the kernel keeps until they are accepted (it caps this at somaxconn).
    int backlog = 1024;
};

// The door of the web server: listens on its socket, accepts every connection at once and hands
// it on while the connections in service stay within their limits. One beyond them is answered
// "503 Service Unavailable" and closed, so that a burst meets refusals rather than silence. A
// connection handed on is cut (shut down, so that its owner closes it) once its deadline passes.
class ConnectionGate {
public:
    // Takes an accepted socket (non-blocking) and owns it from then on; false when it could not
    // be taken, the socket then being closed by the taker.
    using Taker = std::function<bool(int socket, const sockaddr_in& peer)>;

    // `answer_refusals`: false for a TLS side, whose clients cannot read a plain answer; its
    // refused connections are only closed.
    ConnectionGate(const ConnectionLimits& limits, bool answer_refusals);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds and listens; false when the address cannot be bound.
    bool Listen(const sockaddr_in& address);
    // Starts accepting into the taker.
    void Open(Taker take);
    // Stops accepting and closes the listening socket; connections already taken stay.
    void Close();
    // The taker closed a connection it took; before the socket itself is closed.
    void Closed(int socket);

private:
    struct Connection {
        in_addr_t address = 0;
        std::chrono::steady_clock::time_point deadline;
        bool cut = false;
    };

    void Serve();
    // Accepts until none is waiting or a round is full; false when the process is out of
    // sockets.
    bool AcceptAll();
    // Keeps the connection in the books; false when it is beyond a limit.
    bool Admit(int socket, in_addr_t address);
    // Takes the connection out of the books; with mutex_ held.
    void Drop(int socket);
    // Cuts the connections past their deadline; the time until the next deadline.
    std::chrono::milliseconds CutOverdue();
    void Refuse(platform::UniqueFd socket) const;

    const ConnectionLimits limits_;
    const bool answer_refusals_;
    platform::UniqueFd listener_;
    Taker take_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // By socket, while the taker holds it; guarded by mutex_, as is the count per address.
    std::map<int, Connection> connections_;
    std::map<in_addr_t, std::size_t> per_address_;
};

}  // namespace torvex::local_service
