#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "deskshare/ds_connection_acceptor.h"
#include "deskshare/ds_socket.h"

namespace torvex::test {

// Stands in for a screen server: keeps every connection its listener hands it. TCP sockets it
// owns, UDP virtual sockets stay with whoever made them.
class RecordingServer : public DSConnectionAcceptor {
public:
    void AcceptConnection(DSSocket* socket, uint32_t /*value*/) override {
        {
            std::lock_guard lock(lock_);
            if (socket->GetKind() == DSSocket::kKindTcp) {
                owned_.emplace_back(socket);
            }
            accepted_.push_back(socket);
        }
        changed_.notify_all();
    }

    // The index-th connection, waiting for it up to ten seconds; null when none came.
    DSSocket* WaitForConnection(std::size_t index) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return accepted_.size() > index; });
        return accepted_.size() > index ? accepted_[index] : nullptr;
    }

    bool GetLoopbackOnly() const override { return loopback_only; }

    std::size_t Count() {
        std::lock_guard lock(lock_);
        return accepted_.size();
    }

    bool loopback_only = false;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<DSSocket*> accepted_;
    std::vector<std::unique_ptr<DSSocket>> owned_;
};

}  // namespace torvex::test
