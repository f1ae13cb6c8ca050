#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvex::platform {

// What a receiver knows about one sender's stream (RFC 3550 appendix A.1, A.3, A.8).
class ReceiveStats {
public:
    // Counts one packet; false when its sequence number jumped so far that it is not counted
    // yet (two in a row restart the count).
    bool Update(uint16_t sequence, uint32_t rtp_timestamp, uint32_t arrival_in_rtp_units);

    bool Started() const { return started_; }
    uint32_t Received() const { return received_; }
    uint32_t ExtendedMax() const { return cycles_ + max_seq_; }
    uint32_t Jitter() const { return jitter_ >> 4; }

    // Fraction lost since the previous report (a fixed-point fraction of 256) and the
    // cumulative count of lost packets, clamped to 24 bits; starts a new report interval.
    void TakeLoss(uint8_t& fraction, int32_t& cumulative);

private:
    void Restart(uint16_t sequence);

    bool started_ = false;
    uint16_t max_seq_ = 0;
    uint32_t cycles_ = 0;
    uint32_t base_seq_ = 0;
    uint32_t bad_seq_ = 0x10001;
    uint32_t received_ = 0;
    uint32_t expected_prior_ = 0;
    uint32_t received_prior_ = 0;
    bool have_transit_ = false;
    int64_t transit_ = 0;
    uint32_t jitter_ = 0;  // in 1/16 units
};

struct RtcpReportBlock {
    uint32_t ssrc = 0;
    uint8_t fraction_lost = 0;
    int32_t cumulative_lost = 0;
    uint32_t extended_max = 0;
    uint32_t jitter = 0;
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0;  // 1/65536 seconds
};

struct RtcpSenderInfo {
    uint64_t ntp = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t packets = 0;
    uint32_t octets = 0;
};

// One compound report as the engine sends it: SR (with sender info) or RR, at most one report
// block, SDES with the CNAME, and optionally BYE.
struct RtcpReport {
    uint32_t ssrc = 0;
    std::optional<RtcpSenderInfo> sender;
    std::optional<RtcpReportBlock> block;
    std::string cname;
    bool bye = false;
};

std::vector<uint8_t> BuildRtcp(const RtcpReport& report);

// What a received compound packet says: nothing unless every packet in it is version 2 and
// fits. The CNAME is cut at 255 bytes as the format allows no more.
std::optional<RtcpReport> ParseRtcp(std::span<const uint8_t> packet);

}  // namespace torvex::platform
