#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace torvex::test {

// A stand-in for the service's SIP relay server on loopback: it listens on port 4100 of a random
// 127/8 address, deciphers each datagram's forwarding header with the relay key, keeps what it
// read and passes the rest of the datagram on to the address and port the header names, behind
// the relay's stamp naming where the datagram came from. It forwards for anyone.
class SipRelayStub {
public:
    struct Forwarded {
        std::string header;  // the 24 deciphered bytes
        std::string stun_address;
        uint32_t stun_port = 0;
        std::string peer_address;
        uint32_t peer_port = 0;
        bool reserved_zero = false;
        std::string payload;  // what followed the header, as passed on
    };

    explicit SipRelayStub(std::string relay_key);
    ~SipRelayStub();

    SipRelayStub(const SipRelayStub&) = delete;
    SipRelayStub& operator=(const SipRelayStub&) = delete;

    bool IsListening() const { return socket_ >= 0; }
    const std::string& Address() const { return address_; }

    // The next datagram the stub received, or nullopt when none came within the time-out.
    std::optional<Forwarded> Next(int timeout_ms);

private:
    void Serve();

    std::string relay_key_;
    std::string address_;
    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Forwarded> received_;
    std::thread thread_;
};

}  // namespace torvex::test
