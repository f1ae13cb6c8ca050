// The set-up's microphone level and the level meter's cells, without a device or a display.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "calls/mic_level.h"
#include "calls/ui/sense_bar.h"

namespace torvex {
namespace {

// 1024 samples of a sine of that amplitude that falls on bin 32 of the spectrum of every second
// sample: its scaled magnitude is half the amplitude.
std::vector<int16_t> Tone(double amplitude) {
    std::vector<int16_t> samples(1024);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * 32 * (i / 2.0) / 512)));
    }
    return samples;
}

TEST(MicLevelTest, EachWholeHundredLightsACellAndALoudVoiceFillsTheMeter) {
    const std::pair<double, int32_t> cases[] = {
        {0, 0},       // silence
        {180, 0},     // 90: below the first cell
        {1700, 8},    // 850
        {2300, 10},   // 1150: full, not one cell
        {30000, 10},  // 15000
    };
    for (const auto& [amplitude, cells] : cases) {
        EXPECT_EQ(MicLevelCells(Tone(amplitude)), cells) << amplitude;
    }
    // A constant offset lies in bin 0, which is not heard; a short buffer ends in silence.
    EXPECT_EQ(MicLevelCells(std::vector<int16_t>(1024, 20000)), 0);
    EXPECT_EQ(MicLevelCells(std::vector<int16_t>(3, 1000)), 0);
}

std::string Shown(int32_t level) {
    std::string shown;
    for (SenseCell cell : SenseBarCells(level)) {
        shown += "-GYR"[static_cast<int>(cell)];
    }
    return shown;
}

TEST(SenseBarTest, GreenThenYellowThenRedCellsAsTheLevelCounts) {
    const std::pair<int32_t, std::string> cases[] = {
        {0, "----------"},  {4, "GGGG------"},  {8, "GGGGYYYY--"},  {9, "GGGGYYYYR-"},
        {10, "GGGGYYYYRR"}, {11, "GGGGYYYY--"}, {-3, "----------"},
    };
    for (const auto& [level, shown] : cases) {
        EXPECT_EQ(Shown(level), shown) << level;
    }
}

}  // namespace
}  // namespace torvex
