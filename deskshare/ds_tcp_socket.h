#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "deskshare/ds_socket.h"
#include "platform/unique_fd.h"

namespace torvex {

// A TCP connection or listening socket. Everything sent goes through an output queue that is
// flushed in pieces whenever the socket is writable, also while a reader waits for input, so a
// reader and a sender of one connection never block each other.
class DSTcpSocket : public DSSocket {
public:
    // Largest piece one flush hands to the system.
    static constexpr uint32_t kFlushPiece = 32768;
    static constexpr int kListenBacklog = 5;

    DSTcpSocket() : DSSocket(kKindTcp) {}
    ~DSTcpSocket() override;

    uint32_t GetLocalId() const override { return 0; }
    uint32_t GetPeerId() const override { return 0; }

    bool Create() override;
    bool Shutdown() override;
    bool Close() override;
    // Binds on 127.0.0.1 when loopback_only is set, else on every local address.
    bool Bind(uint32_t port, bool loopback_only) override;
    // Blocks until connected; the connection is non-blocking from then on.
    bool Connect(const std::string& host, uint32_t port) override;
    bool Listen() override;
    // Blocks until a peer connects; none when the socket fails or is shut down.
    std::unique_ptr<DSSocket> Accept() override;
    std::string PeerName() const override;
    std::string OwnName() const override;
    bool SetTimeouts(uint32_t milliseconds) override;

    int32_t SendRaw(const void* data, uint32_t length) override;
    int32_t RecvRaw(void* buffer, uint32_t length) override;
    bool SendExact(const void* data, uint32_t length) override;
    bool RecvExact(void* buffer, uint32_t length) override;
    bool Queue(const void* data, uint32_t length) override;

    // The port the socket is bound to; 0 without one.
    uint16_t LocalPort() const;

private:
    explicit DSTcpSocket(platform::UniqueFd accepted);

    // Sends up to kFlushPiece bytes of the first queued block. False on a real send error.
    bool Flush();
    bool HasQueuedOutput();

    platform::UniqueFd socket_;
    std::mutex output_lock_;
    std::deque<std::vector<uint8_t>> output_;
    uint32_t first_block_sent_ = 0;
};

}  // namespace torvex
