#pragma once

#include <optional>
#include <string>

namespace torvex::test {

// A plain UDP socket on loopback that plays the far end of a SIP transport in tests.
class UdpPeer {
public:
    struct Datagram {
        std::string bytes;
        std::string address;
        int port = 0;
    };

    // Binds to the address on the port, or on a free port when it is 0; Port() is 0 when the
    // bind failed.
    explicit UdpPeer(const std::string& address = "127.0.0.1", int port = 0);
    ~UdpPeer();

    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    int Port() const { return port_; }
    const std::string& Address() const { return address_; }
    int Socket() const { return socket_; }

    bool SendTo(const std::string& bytes, int port, const std::string& address = "127.0.0.1");
    // The next datagram, or nullopt when none came within the time-out.
    std::optional<Datagram> Receive(int timeout_ms);

private:
    int socket_ = -1;
    std::string address_;
    int port_ = 0;
};

// True when the descriptor became readable within the time-out.
bool WaitReadable(int fd, int timeout_ms);

}  // namespace torvex::test
