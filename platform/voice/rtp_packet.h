#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvex::platform {

inline constexpr size_t kRtpHeaderSize = 12;
// The largest datagram the engine sends or accepts.
inline constexpr size_t kMaxDatagram = 1500;

// The fixed RTP header (RFC 3550 section 5.1) as the engine writes it: no CSRCs, no extension.
struct RtpHeader {
    bool marker = false;
    uint8_t payload_type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// A received packet: its header and the payload without CSRCs, extension and padding.
struct RtpView {
    RtpHeader header;
    std::span<const uint8_t> payload;
};

// Nothing unless the packet is RTP version 2 whose CSRC list, extension and padding fit.
std::optional<RtpView> ParseRtp(std::span<const uint8_t> packet);

// The header followed by the payload.
std::vector<uint8_t> BuildRtp(const RtpHeader& header, std::span<const uint8_t> payload);

// One RFC 4733 telephone-event payload.
struct TelephoneEvent {
    uint8_t event = 0;
    bool end = false;
    uint8_t volume = 0;  // dBm0 below zero, 0-63
    uint16_t duration = 0;
};

// Nothing when the payload is shorter than one event.
std::optional<TelephoneEvent> ParseTelephoneEvent(std::span<const uint8_t> payload);
std::vector<uint8_t> BuildTelephoneEvent(const TelephoneEvent& event);

// Adds the dual tone of DTMF event 0-15 to samples at rate, starting `offset` samples into the
// tone; other events add nothing.
void AddDtmfTone(int event, int rate, uint32_t offset, std::span<int16_t> samples);

}  // namespace torvex::platform
