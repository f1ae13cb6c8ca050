#include "platform/voice/rtp_packet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace torvex::platform {
namespace {

uint16_t Get16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

uint32_t Get32(std::span<const uint8_t> bytes, size_t at) {
    return (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
           bytes[at + 3];
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}

// The row and column tones of the keypad's events (RFC 4733 section 3.2).
struct DtmfPair {
    double low;
    double high;
};
constexpr DtmfPair kDtmfTones[16] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336},
    {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477},
    {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633},
};

}  // namespace

std::optional<RtpView> ParseRtp(std::span<const uint8_t> packet) {
    if (packet.size() < kRtpHeaderSize || (packet[0] >> 6) != 2) {
        return std::nullopt;
    }
    size_t start = kRtpHeaderSize + 4u * (packet[0] & 0x0f);
    if (start > packet.size()) {
        return std::nullopt;
    }
    if (packet[0] & 0x10) {
        if (start + 4 > packet.size()) {
            return std::nullopt;
        }
        start += 4 + 4u * Get16(packet, start + 2);
        if (start > packet.size()) {
            return std::nullopt;
        }
    }
    size_t end = packet.size();
    if (packet[0] & 0x20) {
        const uint8_t padding = packet.back();
        if (padding == 0 || padding > end - start) {
            return std::nullopt;
        }
        end -= padding;
    }
    RtpView view;
    view.header.marker = (packet[1] & 0x80) != 0;
    view.header.payload_type = packet[1] & 0x7f;
    view.header.sequence = Get16(packet, 2);
    view.header.timestamp = Get32(packet, 4);
    view.header.ssrc = Get32(packet, 8);
    view.payload = packet.subspan(start, end - start);
    return view;
}

std::vector<uint8_t> BuildRtp(const RtpHeader& header, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(kRtpHeaderSize + payload.size());
    out.push_back(0x80);
    out.push_back(static_cast<uint8_t>((header.marker ? 0x80 : 0) | (header.payload_type & 0x7f)));
    Put16(out, header.sequence);
    Put32(out, header.timestamp);
    Put32(out, header.ssrc);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<TelephoneEvent> ParseTelephoneEvent(std::span<const uint8_t> payload) {
    if (payload.size() < 4) {
        return std::nullopt;
    }
    TelephoneEvent event;
    event.event = payload[0];
    event.end = (payload[1] & 0x80) != 0;
    event.volume = payload[1] & 0x3f;
    event.duration = Get16(payload, 2);
    return event;
}

std::vector<uint8_t> BuildTelephoneEvent(const TelephoneEvent& event) {
    std::vector<uint8_t> out;
    out.push_back(event.event);
    out.push_back(static_cast<uint8_t>((event.end ? 0x80 : 0) | (event.volume & 0x3f)));
    Put16(out, event.duration);
    return out;
}

void AddDtmfTone(int event, int rate, uint32_t offset, std::span<int16_t> samples) {
    if (event < 0 || event > 15 || rate <= 0) {
        return;
    }
    const DtmfPair tones = kDtmfTones[event];
    constexpr double kAmplitude = 6000;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(offset + i) / rate;
        const double value = kAmplitude * (std::sin(2 * std::numbers::pi * tones.low * t) +
                                           std::sin(2 * std::numbers::pi * tones.high * t));
        const int mixed = static_cast<int>(samples[i] + value);
        samples[i] = static_cast<int16_t>(std::clamp(mixed, -32768, 32767));
    }
}

}  // namespace torvex::platform
