/*
 * Checks the generator of time-based UUIDs by reading the timestamp, clock sequence and node back
 * out of the text. Most tests give UuidGenerator a scripted or fixed clock, so the exact
 * timestamps can be worked out in advance. The generator takes one clock reading for its set-up,
 * then reads again as ids are made. Ids stay distinct through a count within a tick, a wait once
 * that count is used up, and a new clock sequence when the clock goes back.
 */
#include "foundation/make_uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvex {
namespace {

struct Parsed {
    uint64_t timestamp;
    uint16_t clock_sequence;  // the 14 bits after the variant
    std::string node;
};

// The text is laid out as 8-4-4-4-12 digits, which gives the offsets 0, 9, 14, 19 and 24. The
// timestamp is stored low part first, so the groups are put back in reverse order. The masks drop
// the version digit and the two variant bits.
Parsed Parse(const std::string& id) {
    const uint64_t low = std::stoull(id.substr(0, 8), nullptr, 16);
    const uint64_t mid = std::stoull(id.substr(9, 4), nullptr, 16);
    const uint64_t high = std::stoull(id.substr(14, 4), nullptr, 16) & 0x0fff;
    const auto sequence = static_cast<uint16_t>(std::stoul(id.substr(19, 4), nullptr, 16) & 0x3fff);
    return {high << 48 | mid << 32 | low, sequence, id.substr(24)};
}

std::string Make(UuidGenerator& generator) {
    char buffer[UuidGenerator::kTextSize];
    generator.Make(buffer);
    return buffer;
}

// A clock that answers one reading after the other, then stays at the last.
struct ScriptedClock {
    std::vector<uint64_t> readings;
    size_t next = 0;
    uint64_t operator()() {
        const uint64_t now = readings[std::min(next, readings.size() - 1)];
        ++next;
        return now;
    }
};

// 100 ns intervals from 15 October 1582 to 1 January 1601.
constexpr uint64_t kGregorianOffset = 5748192000000000ull;

TEST(MakeUuidTest, FormatIsVersionOneWithAMulticastNode) {
    // The third group starts with the version digit 1, the fourth with 8, 9, a or b for the
    // variant, and the node's first digit is 8 or above.
    const std::regex shape(
        "[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[89a-f][0-9a-f]{11}");
    std::set<std::string> ids;
    std::set<std::string> nodes;
    for (int i = 0; i < 50; ++i) {
        char buffer[UuidGenerator::kTextSize];
        MakeUuid(buffer);
        const std::string id = buffer;
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        ids.insert(id);
        nodes.insert(id.substr(24));
    }
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(nodes.size(), 1u) << "one node per process";
}

TEST(MakeUuidTest, TimestampIsTheClockSince1582) {
    const uint64_t now = 133000000000000000ull;  // a moment in 2022, as intervals since 1601
    // The set-up uses the first reading and the id the second, so the expected timestamp includes
    // the 500.
    UuidGenerator generator(ScriptedClock{{now, now + 500}});
    EXPECT_EQ(Parse(Make(generator)).timestamp, now + 500 + kGregorianOffset);
}

TEST(MakeUuidTest, IdsWithinOneTickCountOnAndTheTickHoldsAtMost1025) {
    const uint64_t tick = 133000000000000000ull;
    // 156250 intervals of 100 ns are 15.625 ms. The gap is far wider than the 1024 counts, so
    // timestamps from one tick cannot run into the next.
    const uint64_t next_tick = tick + 156250;
    // A tick yields 1025 timestamps (count 0 to 1024); the first goes to the set-up. The readings
    // after that are polls, until the clock moves on.
    std::vector<uint64_t> readings(1025 + 10, tick);
    readings.push_back(next_tick);
    UuidGenerator generator(ScriptedClock{readings});

    Parsed previous = Parse(Make(generator));
    EXPECT_EQ(previous.timestamp, tick + 1 + kGregorianOffset);
    // The count goes up by one with each id: the first is tick + 1, and the 1024th, made in the
    // last round, is tick + 1024.
    for (int i = 2; i <= 1024; ++i) {
        const Parsed id = Parse(Make(generator));
        ASSERT_EQ(id.timestamp, previous.timestamp + 1);
        EXPECT_EQ(id.clock_sequence, previous.clock_sequence);
        previous = id;
    }
    EXPECT_EQ(previous.timestamp, tick + 1024 + kGregorianOffset);
    EXPECT_EQ(Parse(Make(generator)).timestamp, next_tick + kGregorianOffset)
        << "an id beyond the tick's 1025 timestamps waits for the next tick";
}

TEST(MakeUuidTest, ClockSetBackRaisesTheClockSequence) {
    const uint64_t now = 133000000000000000ull;
    // In turn, the readings serve the set-up and four ids. Only the third id sees an earlier time
    // than the one before, so only it raises the sequence. The last reading is later than now -
    // 50000 and changes nothing.
    UuidGenerator generator(ScriptedClock{{now, now + 10, now + 20, now - 50000, now + 40}});
    const Parsed first = Parse(Make(generator));
    const Parsed second = Parse(Make(generator));
    EXPECT_EQ(second.clock_sequence, first.clock_sequence) << "the clock went forward";
    const Parsed set_back = Parse(Make(generator));
    // The sequence has 14 bits, so the mask makes 0x3fff wrap to 0.
    EXPECT_EQ(set_back.clock_sequence, (first.clock_sequence + 1) & 0x3fff);
    EXPECT_EQ(set_back.timestamp, now - 50000 + kGregorianOffset);
    EXPECT_EQ(Parse(Make(generator)).clock_sequence, set_back.clock_sequence);
    EXPECT_EQ(set_back.node, first.node);
}

TEST(MakeUuidTest, ThreadsNeverGetTheSameId) {
    constexpr uint64_t now = 133000000000000000ull;
    // One tick, so only the per-tick count tells the ids apart; 800 stay within its 1025.
    UuidGenerator generator([] { return now; });
    std::vector<std::string> ids[4];
    std::vector<std::thread> threads;
    for (auto& list : ids) {
        // Each thread appends only to its own list, so the generator is the only thing they share.
        // The lists are read after every thread has been joined.
        threads.emplace_back([&generator, &list] {
            for (int i = 0; i < 200; ++i) {
                list.push_back(Make(generator));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> unique;
    for (const auto& list : ids) {
        unique.insert(list.begin(), list.end());
    }
    // A set drops duplicates, so all 4 * 200 ids must be different to reach this size.
    EXPECT_EQ(unique.size(), 800u);
}

}  // namespace
}  // namespace torvex
