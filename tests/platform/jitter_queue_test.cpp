#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/voice/speex_dsp.h"

namespace torvex::platform {
namespace {

// One frame of 8 kHz audio in timestamp units.
constexpr uint32_t kStep = 160;

// A stream whose packets carry their own timestamp, read a frame at a time, so that each frame
// read tells how far behind the newest packet the reader plays.
class Stream {
public:
    // Sends the next packet; it reaches the queue at the next Deliver.
    void Send() {
        pending_.push_back(next_timestamp_);
        next_timestamp_ += kStep;
    }
    // A frame of silence, which a sender with discontinuous transmission does not send.
    void Skip() { next_timestamp_ += kStep; }
    uint32_t NextTimestamp() const { return next_timestamp_; }
    void Deliver() {
        for (const uint32_t timestamp : pending_) {
            std::vector<uint8_t> payload(sizeof timestamp);
            std::memcpy(payload.data(), &timestamp, sizeof timestamp);
            queue_.Put(timestamp, kStep, sequence_++, payload);
        }
        pending_.clear();
    }
    // The frames between the packet read and the newest one sent; nothing when none was read.
    std::optional<uint32_t> Read() {
        const std::optional<uint32_t> timestamp = ReadTimestamp();
        if (!timestamp) {
            return std::nullopt;
        }
        return (next_timestamp_ - *timestamp) / kStep;
    }
    // The timestamp of the packet read; nothing when none was read.
    std::optional<uint32_t> ReadTimestamp() {
        std::vector<uint8_t> payload;
        if (!queue_.Get(kStep, payload, dropped_) || payload.size() != sizeof(uint32_t)) {
            return std::nullopt;
        }
        uint32_t timestamp = 0;
        std::memcpy(&timestamp, payload.data(), sizeof timestamp);
        return timestamp;
    }
    // What the last read reported dropped before its packet.
    uint32_t Dropped() const { return dropped_; }

private:
    JitterQueue queue_{static_cast<int>(kStep)};
    std::vector<uint32_t> pending_;
    uint32_t next_timestamp_ = 0;
    uint16_t sequence_ = 0;
    uint32_t dropped_ = 0;
};

TEST(JitterQueueTest, AReaderThatMissedFramesPlaysAtItsDepthAgainWithinTwoSeconds) {
    struct Case {
        int stalled_frames;
        int stalls;
    };
    // A starved thread's tenth of a second, half a second, and three half seconds in a row,
    // each of which the queue alone kept for twenty seconds and added to the last.
    for (const Case& stall : {Case{6, 1}, Case{25, 1}, Case{25, 3}}) {
        SCOPED_TRACE(stall.stalled_frames * stall.stalls);
        Stream stream;
        for (int frame = 0; frame < 250; ++frame) {
            stream.Send();
            stream.Deliver();
            ASSERT_EQ(stream.Read(), 1u);
        }
        std::optional<uint32_t> behind;
        for (int round = 0; round < stall.stalls; ++round) {
            for (int missed = 0; missed < stall.stalled_frames; ++missed) {
                stream.Send();
            }
            for (int frame = 0; frame < 100; ++frame) {
                stream.Send();
                stream.Deliver();
                behind = stream.Read();
                ASSERT_TRUE(behind.has_value());
            }
        }
        EXPECT_LE(*behind, 3u);
    }
}

TEST(JitterQueueTest, EveryGapBetweenThePacketsPlayedIsReportedMissingOrDropped) {
    // A decoder that builds each frame on the last hears of a gap either as a read without a
    // packet or as the units dropped before the next packet: a packet lost on the way, and the
    // packets a reader that missed frames finds waiting, some of which are cut.
    Stream stream;
    std::optional<uint32_t> last_played;
    uint32_t reads_since = 0;
    uint32_t dropped = 0;
    const auto read = [&] {
        ++reads_since;
        const std::optional<uint32_t> timestamp = stream.ReadTimestamp();
        if (!timestamp) {
            return;
        }
        if (last_played) {
            EXPECT_EQ(*timestamp, *last_played + reads_since * kStep + stream.Dropped());
        }
        dropped += stream.Dropped();
        last_played = timestamp;
        reads_since = 0;
    };
    for (int frame = 0; frame < 250; ++frame) {
        stream.Send();
        stream.Deliver();
        read();
    }
    stream.Skip();
    read();
    for (int frame = 0; frame < 50; ++frame) {
        stream.Send();
        stream.Deliver();
        read();
    }
    EXPECT_EQ(dropped, 0u);
    for (int missed = 0; missed < 25; ++missed) {
        stream.Send();
    }
    for (int frame = 0; frame < 100; ++frame) {
        stream.Send();
        stream.Deliver();
        read();
    }
    EXPECT_GE(dropped, 20 * kStep);
}

TEST(JitterQueueTest, PacketsArrivingInBurstsAreAllPlayed) {
    // A sender whose thread runs once in five frames sends five at a time: the queue keeps the
    // packets the gaps between the bursts need and never drops one.
    Stream stream;
    for (int frame = 0; frame < 1000; ++frame) {
        stream.Send();
        if (frame % 5 == 4) {
            stream.Deliver();
        }
        const std::optional<uint32_t> behind = stream.Read();
        if (frame >= 100) {
            ASSERT_TRUE(behind.has_value()) << frame;
        }
    }
}

TEST(JitterQueueTest, AWordAfterASilenceIsPlayedWholeWhenItsLaterPacketsComeJustLate) {
    // A sender that sends nothing while silent starts each word afresh. The word's first packet
    // comes just before the reader's frame, the next ones just after theirs, as when the
    // sender's thread runs a few milliseconds late: every packet of the word is still played,
    // in order.
    constexpr int kWordFrames = 4;
    Stream stream;
    for (int frame = 0; frame < 100; ++frame) {
        stream.Send();
        stream.Deliver();
        ASSERT_TRUE(stream.Read().has_value());
    }
    for (int word = 0; word < 3; ++word) {
        SCOPED_TRACE(word);
        for (int frame = 0; frame < 30; ++frame) {
            stream.Skip();
            ASSERT_FALSE(stream.Read().has_value());
        }
        std::vector<uint32_t> sent;
        std::vector<uint32_t> played;
        const auto read = [&] {
            if (const std::optional<uint32_t> timestamp = stream.ReadTimestamp()) {
                played.push_back(*timestamp);
            }
        };
        sent.push_back(stream.NextTimestamp());
        stream.Send();
        stream.Deliver();
        read();
        for (int frame = 1; frame < kWordFrames; ++frame) {
            read();
            sent.push_back(stream.NextTimestamp());
            stream.Send();
            stream.Deliver();
        }
        for (int frame = 0; frame < 3; ++frame) {
            read();
        }
        EXPECT_EQ(played, sent);
    }
}

TEST(JitterQueueTest, AWordAfterASilenceWhosePacketsComeOnTimeIsPlayedWithoutDelay) {
    // The word's packets each come just before the reader's frame, as in continuous speech:
    // each is played in the frame it came in, the first one too.
    Stream stream;
    for (int frame = 0; frame < 100; ++frame) {
        stream.Send();
        stream.Deliver();
        ASSERT_EQ(stream.Read(), 1u);
    }
    for (int word = 0; word < 3; ++word) {
        SCOPED_TRACE(word);
        for (int frame = 0; frame < 30; ++frame) {
            stream.Skip();
            ASSERT_FALSE(stream.Read().has_value());
        }
        for (int frame = 0; frame < 4; ++frame) {
            stream.Send();
            stream.Deliver();
            EXPECT_EQ(stream.Read(), 1u) << frame;
        }
    }
}

}  // namespace
}  // namespace torvex::platform
