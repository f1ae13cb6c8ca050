#include "platform/voice/rtcp_packet.h"

#include <algorithm>
#include <cstdlib>

namespace torvex::platform {
namespace {

constexpr uint32_t kMaxDropout = 3000;
constexpr uint32_t kMaxMisorder = 100;
constexpr uint32_t kSeqMod = 1u << 16;

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kGoodbye = 203;

uint32_t Get32(std::span<const uint8_t> bytes, size_t at) {
    return (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
           bytes[at + 3];
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Starts a packet whose length word is filled by Finish.
size_t Begin(std::vector<uint8_t>& out, uint8_t count, uint8_t type) {
    const size_t at = out.size();
    out.push_back(static_cast<uint8_t>(0x80 | count));
    out.push_back(type);
    out.push_back(0);
    out.push_back(0);
    return at;
}

void Finish(std::vector<uint8_t>& out, size_t at) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    const size_t words = (out.size() - at) / 4 - 1;
    out[at + 2] = static_cast<uint8_t>(words >> 8);
    out[at + 3] = static_cast<uint8_t>(words);
}

void PutBlock(std::vector<uint8_t>& out, const RtcpReportBlock& block) {
    Put32(out, block.ssrc);
    const uint32_t lost = static_cast<uint32_t>(block.cumulative_lost) & 0xffffff;
    Put32(out, (static_cast<uint32_t>(block.fraction_lost) << 24) | lost);
    Put32(out, block.extended_max);
    Put32(out, block.jitter);
    Put32(out, block.last_sr);
    Put32(out, block.delay_since_last_sr);
}

RtcpReportBlock GetBlock(std::span<const uint8_t> bytes, size_t at) {
    RtcpReportBlock block;
    block.ssrc = Get32(bytes, at);
    const uint32_t loss = Get32(bytes, at + 4);
    block.fraction_lost = static_cast<uint8_t>(loss >> 24);
    // 24-bit two's complement.
    block.cumulative_lost = static_cast<int32_t>((loss & 0xffffff) << 8) >> 8;
    block.extended_max = Get32(bytes, at + 8);
    block.jitter = Get32(bytes, at + 12);
    block.last_sr = Get32(bytes, at + 16);
    block.delay_since_last_sr = Get32(bytes, at + 20);
    return block;
}

}  // namespace

void ReceiveStats::Restart(uint16_t sequence) {
    base_seq_ = sequence;
    max_seq_ = sequence;
    bad_seq_ = kSeqMod + 1;
    cycles_ = 0;
    received_ = 0;
    received_prior_ = 0;
    expected_prior_ = 0;
}

bool ReceiveStats::Update(uint16_t sequence, uint32_t rtp_timestamp,
                          uint32_t arrival_in_rtp_units) {
    if (!started_) {
        Restart(sequence);
        started_ = true;
    } else {
        const uint16_t delta = static_cast<uint16_t>(sequence - max_seq_);
        if (delta < kMaxDropout) {
            if (sequence < max_seq_) {
                cycles_ += kSeqMod;
            }
            max_seq_ = sequence;
        } else if (delta <= kSeqMod - kMaxMisorder) {
            if (sequence != bad_seq_) {
                bad_seq_ = (sequence + 1u) & (kSeqMod - 1);
                return false;
            }
            // Two in a row: the sender restarted its sequence.
            Restart(sequence);
        }
    }
    ++received_;
    const int64_t transit =
        static_cast<int64_t>(arrival_in_rtp_units) - static_cast<int64_t>(rtp_timestamp);
    if (have_transit_) {
        const int64_t d = std::llabs(static_cast<int32_t>(transit - transit_));
        jitter_ += static_cast<uint32_t>(d) - ((jitter_ + 8) >> 4);
    }
    transit_ = transit;
    have_transit_ = true;
    return true;
}

void ReceiveStats::TakeLoss(uint8_t& fraction, int32_t& cumulative) {
    const uint32_t expected = ExtendedMax() - base_seq_ + 1;
    const int64_t lost = static_cast<int64_t>(expected) - received_;
    cumulative = static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7fffff));
    const uint32_t expected_interval = expected - expected_prior_;
    const uint32_t received_interval = received_ - received_prior_;
    expected_prior_ = expected;
    received_prior_ = received_;
    const int64_t lost_interval =
        static_cast<int64_t>(expected_interval) - static_cast<int64_t>(received_interval);
    fraction = (expected_interval == 0 || lost_interval <= 0)
                   ? 0
                   : static_cast<uint8_t>(
                         std::min<int64_t>(255, (lost_interval << 8) / expected_interval));
}

std::vector<uint8_t> BuildRtcp(const RtcpReport& report) {
    std::vector<uint8_t> out;
    const uint8_t blocks = report.block ? 1 : 0;
    size_t at = Begin(out, blocks, report.sender ? kSenderReport : kReceiverReport);
    Put32(out, report.ssrc);
    if (report.sender) {
        Put32(out, static_cast<uint32_t>(report.sender->ntp >> 32));
        Put32(out, static_cast<uint32_t>(report.sender->ntp));
        Put32(out, report.sender->rtp_timestamp);
        Put32(out, report.sender->packets);
        Put32(out, report.sender->octets);
    }
    if (report.block) {
        PutBlock(out, *report.block);
    }
    Finish(out, at);

    at = Begin(out, 1, kSourceDescription);
    Put32(out, report.ssrc);
    const size_t cname_length = std::min<size_t>(report.cname.size(), 255);
    out.push_back(1);  // CNAME
    out.push_back(static_cast<uint8_t>(cname_length));
    out.insert(out.end(), report.cname.begin(), report.cname.begin() + cname_length);
    out.push_back(0);  // end of the item list
    Finish(out, at);

    if (report.bye) {
        at = Begin(out, 1, kGoodbye);
        Put32(out, report.ssrc);
        Finish(out, at);
    }
    return out;
}

std::optional<RtcpReport> ParseRtcp(std::span<const uint8_t> packet) {
    RtcpReport report;
    size_t at = 0;
    bool first = true;
    while (at < packet.size()) {
        if (packet.size() - at < 4 || (packet[at] >> 6) != 2) {
            return std::nullopt;
        }
        const uint8_t count = packet[at] & 0x1f;
        const uint8_t type = packet[at + 1];
        const size_t length = 4u * ((packet[at + 2] << 8 | packet[at + 3]) + 1u);
        if (length > packet.size() - at) {
            return std::nullopt;
        }
        const std::span<const uint8_t> body = packet.subspan(at + 4, length - 4);
        // A compound packet starts with a report (RFC 3550 section 6.1).
        if (first && type != kSenderReport && type != kReceiverReport) {
            return std::nullopt;
        }
        first = false;
        if (type == kSenderReport || type == kReceiverReport) {
            const size_t info = type == kSenderReport ? 20 : 0;
            if (body.size() < 4 + info + 24u * count) {
                return std::nullopt;
            }
            report.ssrc = Get32(body, 0);
            if (type == kSenderReport) {
                RtcpSenderInfo sender;
                sender.ntp = (static_cast<uint64_t>(Get32(body, 4)) << 32) | Get32(body, 8);
                sender.rtp_timestamp = Get32(body, 12);
                sender.packets = Get32(body, 16);
                sender.octets = Get32(body, 20);
                report.sender = sender;
            }
            if (count > 0) {
                report.block = GetBlock(body, 4 + info);
            }
        } else if (type == kSourceDescription && count > 0 && body.size() >= 6 && body[4] == 1) {
            const size_t cname_length = std::min<size_t>(body[5], body.size() - 6);
            report.cname.assign(body.begin() + 6, body.begin() + 6 + cname_length);
        } else if (type == kGoodbye) {
            report.bye = true;
        }
        at += length;
    }
    if (first) {
        return std::nullopt;
    }
    return report;
}

}  // namespace torvex::platform
