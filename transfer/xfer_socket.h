#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "transfer/udp_xfer_packet.h"
#include "transfer/xfer_pacer.h"

namespace torvex {

// An IPv4 endpoint: the address in network byte order, the port in host order.
struct XferAddress {
    uint32_t ip = 0;
    uint16_t port = 0;

    // Nothing when the text is not a dotted IPv4 address.
    static std::optional<XferAddress> Parse(const std::string& ip_text, uint32_t port);

    bool operator==(const XferAddress&) const = default;
};

// The UDP socket of one transfer engine, with a wake-up that the owner's thread pulls to end the
// engine's waits and pacing sleeps: once pulled, every later wait returns at once.
class XferSocket {
public:
    static constexpr int kReceiveBuffer = 262144;

    enum class WaitResult { kDatagram, kTimedOut, kWoken, kFailed };

    // Binds to the address (port 0: any free one) with a receive buffer of kReceiveBuffer.
    bool Open(const XferAddress& local);
    void Close();
    // The bound port; 0 before Open.
    uint16_t LocalPort() const { return local_port_; }

    // Waits for a datagram until the deadline; a deadline in the past only looks.
    WaitResult Wait(XferClock::time_point deadline);
    // Sleeps for the duration unless woken; false when woken.
    bool Sleep(XferClock::duration duration);
    // Any thread.
    void Wake();

    // Reads one datagram: its real length (also when it was longer than the buffer) or nothing
    // with the system's error in error.
    std::optional<std::size_t> Receive(XferWire& wire, XferAddress& source, int& error);
    // True when the whole datagram went out.
    bool Send(const UdpXferPacket& packet, const Blowfish* cipher, const XferAddress& to);

private:
    platform::UniqueFd socket_;
    platform::UniqueFd wake_;
    uint16_t local_port_ = 0;
};

}  // namespace torvex
