#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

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

// A listening socket (non-blocking) on the address with the limits' backlog; invalid when the
// address cannot be bound.
platform::UniqueFd ListenOn(const sockaddr_in& address, const ConnectionLimits& limits);

// The books of the connections in service. Each of the web server's threads accepts through
// them, so that a connection costs no hop between threads; they admit connections in the order
// they came, whichever thread accepts them. One beyond the limits is answered "503 Service
// Unavailable" and closed, so that a burst meets refusals rather than silence. A thread of the
// gate's own sleeps until the oldest connection's deadline and cuts it (shuts it down, so that
// its owner closes it).
class ConnectionGate {
public:
    enum class Outcome { kAdmitted, kRefused, kNoneWaiting, kOutOfSockets };
    struct Arrival {
        Outcome outcome = Outcome::kNoneWaiting;
        // Admitted: the connection (non-blocking), in the books until Closed.
        platform::UniqueFd socket;
        sockaddr_in peer{};
        // Which of the connections that had this socket number it is.
        uint64_t serial = 0;
    };

    // `answer_refusals`: false for a TLS side, whose clients cannot read a plain answer; its
    // refused connections are only closed.
    ConnectionGate(const ConnectionLimits& limits, bool answer_refusals);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Takes the next connection waiting on the listening socket and decides on it. Any thread.
    Arrival Accept(int listener);
    // The owner is closing an admitted connection; before the socket itself is closed. Any
    // thread.
    void Closed(int socket);
    // The owner could not take the admitted connection and its socket is already closed, so the
    // number may belong to a newer connection, which `serial` tells apart. Any thread.
    void Abandoned(int socket, uint64_t serial);

private:
    // A socket number's place in the books. Those in service whose deadline has not passed are
    // linked oldest first: each comes with the same deadline after the one before, so the first
    // is always the next to cut.
    struct Slot {
        in_addr_t address = 0;
        std::chrono::steady_clock::time_point deadline;
        uint64_t serial = 0;
        bool held = false;
        bool listed = false;
        int previous = -1;
        int next = -1;
    };

    // Keeps the connection in the books under a new serial; none when it is beyond a limit. With
    // mutex_ held.
    std::optional<uint64_t> Admit(int socket, in_addr_t address);
    // Takes the socket out of the books; with mutex_ held.
    void Drop(int socket);
    void Unlink(int socket);
    void CutOverdue();

    const ConnectionLimits limits_;
    const bool answer_refusals_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Guarded by mutex_: the slots by socket number, the oldest listed one and the newest, how
    // many are held, and how many from each address.
    std::vector<Slot> slots_;
    int oldest_ = -1;
    int newest_ = -1;
    std::size_t held_ = 0;
    uint64_t last_serial_ = 0;
    std::unordered_map<in_addr_t, std::size_t> per_address_;
    std::thread cutter_;
};

}  // namespace torvex::local_service
