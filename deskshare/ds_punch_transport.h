#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deskshare/ds_inet_address.h"
#include "deskshare/ds_punch_datagram.h"
#include "platform/unique_fd.h"

namespace torvex {

class DSListener;
class DSUdpSocket;

// Carries the byte streams of desktop sharing over UDP between the two addresses that the users
// announced to each other: up to 16 virtual connections on one socket, each chunk of at most
// 1416 bytes sent stop-and-wait with retransmission, a punch to every peer every 10 seconds to
// keep the NATs open, and every datagram enciphered and checked under the session key. One
// thread receives everything and dispatches it to the connections.
//
// The program uses the one transport that Instance gives; tests make their own.
class DSPunchTransport {
public:
    static constexpr std::size_t kMaxConnections = 16;
    static constexpr int kMaxAttempts = 7;
    static constexpr std::chrono::seconds kPunchInterval{10};
    // How late a punch may go out.
    static constexpr std::chrono::milliseconds kWaitSlack{50};
    static constexpr uint32_t kMinTimeoutUs = 20000;
    static constexpr uint32_t kMaxTimeoutUs = 999999;

    // The send time a datagram carries: seconds and microseconds.
    using Stamp = std::pair<uint32_t, uint32_t>;

    struct Counters {
        uint64_t received = 0;
        uint64_t built = 0;
        uint64_t retransmissions = 0;
        uint64_t failures = 0;
    };

    // bind_ip: the local address the socket binds to; every address by default.
    explicit DSPunchTransport(std::string bind_ip = "0.0.0.0");
    ~DSPunchTransport();

    DSPunchTransport(const DSPunchTransport&) = delete;
    DSPunchTransport& operator=(const DSPunchTransport&) = delete;

    static DSPunchTransport& Instance();

    // Binds the port (0: any free one) and starts the receiving thread. Does nothing while
    // running. True when the transport runs afterwards.
    bool Start(uint32_t port, uint32_t id);
    // Ends the thread, fails any send in progress and closes every connection and the socket.
    void Stop();
    bool IsRunning() const;
    uint16_t LocalPort() const { return local_port_; }

    // The session key; datagrams travel in clear and unchecked without one (empty).
    void SetCipherKey(const std::string& key);
    // Who accepts connecting peers; none on the viewing side.
    void SetListener(DSListener* listener);

    bool AddConnection(DSUdpSocket& socket, uint32_t peer_id);
    bool RemoveConnection(DSUdpSocket& socket);

    // True once every chunk was acknowledged.
    bool SendData(DSUdpSocket& socket, std::span<const uint8_t> data);
    bool SendConnect(DSUdpSocket& socket);
    // Not acknowledged: true once sent.
    bool SendClose(DSUdpSocket& socket);

    Counters GetCounters() const;

private:
    struct Entry;
    struct Outgoing;
    using Clock = std::chrono::steady_clock;

    bool Send(DSUdpSocket& socket, std::span<const uint8_t> data, DSPunchType type);
    // Punch and close: each chunk sent once, or again after a failed sendto.
    bool SendUnacknowledged(const std::shared_ptr<Entry>& entry, std::span<const uint8_t> data,
                            DSPunchType type, const DSPunchCipher* cipher);
    // Data and connect: each chunk acknowledged before the next goes. The receiving thread sends
    // the next chunk as soon as the acknowledgement of the one before arrives; the sender waits
    // for the end and sends a chunk again when its acknowledgement is late.
    bool SendAcknowledged(const std::shared_ptr<Entry>& entry, std::span<const uint8_t> data,
                          DSPunchType type, const DSPunchCipher* cipher);
    // Under the table lock: the next chunk of the send numbered and sent; sent again; its
    // acknowledgement arrived.
    void StartChunk(Outgoing& out);
    void TransmitChunk(Outgoing& out);
    void Acknowledged(Outgoing& out, const Stamp& echoed);
    // One transmission; false when sendto failed.
    bool Transmit(const DSPunchHeader& header, std::span<const uint8_t> payload,
                  const DSPunchCipher* cipher, const DSInetAddress& to);
    bool TransmitWire(std::span<const uint8_t> datagram, const DSInetAddress& to);
    void LearnRoundTrip(Clock::duration sample);
    void BackOff();

    void Run();
    void Serve();
    // How long the next receives may wait.
    void SetReceiveWait(Clock::duration wait);
    // Waits for one datagram, at most as long as set, and handles it.
    void ReceiveOne();
    // Reads the system's reports of datagrams that a peer's host refused.
    void ReadErrorReports();
    // A connected peer's host has no one on that port any more: the connection is closed.
    void PeerUnreachable(const DSInetAddress& peer);
    void Dispatch(const DSPunchDatagram& datagram, const DSInetAddress& source,
                  const DSPunchCipher* cipher);
    void Apply(Entry& entry, const DSPunchDatagram& datagram);
    void PunchAll();

    std::shared_ptr<Entry> FindBySocket(const DSUdpSocket& socket);
    std::shared_ptr<Entry> FindByPeer(const DSInetAddress& source, uint32_t peer_id);
    std::shared_ptr<const DSPunchCipher> CurrentCipher() const;
    uint32_t NextSequence() { return sequence_.fetch_add(1) + 1; }

    const std::string bind_ip_;
    std::atomic<uint16_t> local_port_ = 0;
    // Written under the send lock while no thread runs.
    uint32_t id_ = 0;
    std::atomic<bool> stop_ = false;
    platform::UniqueFd socket_;
    std::thread thread_;
    // Start and Stop of the thread and socket.
    mutable std::mutex run_lock_;

    mutable std::mutex cipher_lock_;
    std::shared_ptr<const DSPunchCipher> cipher_;

    // Held for the whole of a Send: one chunk exchange at a time on the transport.
    std::mutex send_lock_;
    // Round-trip estimate and retransmission time-out, in microseconds; under the table lock.
    uint32_t smoothed_rtt_us_ = 0;
    uint32_t rtt_deviation_us_ = 0;
    uint32_t timeout_us_ = kMinTimeoutUs;
    bool rtt_measured_ = false;
    std::atomic<uint32_t> sequence_ = 0;

    // Guards the table, the listener, each entry's state and the send in progress. Recursive
    // because the listener's server may reach back into the transport.
    std::recursive_mutex table_lock_;
    // Tells the sender that its send has ended, or must end.
    std::condition_variable_any acknowledged_;
    std::vector<std::shared_ptr<Entry>> table_;
    DSListener* listener_ = nullptr;
    // The acknowledged send in progress, on its sender's stack; none between sends.
    Outgoing* outgoing_ = nullptr;

    std::atomic<uint64_t> received_ = 0;
    std::atomic<uint64_t> built_ = 0;
    std::atomic<uint64_t> retransmissions_ = 0;
    std::atomic<uint64_t> failures_ = 0;
};

}  // namespace torvex
