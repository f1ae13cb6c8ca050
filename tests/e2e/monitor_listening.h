// Listening to the monitor of a copy's null sink, in the scenarios whose copies speak or play:
// what the sink plays is read back a quarter of a second at a time.

#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_devices.h"
#include "tests/support/tone_measure.h"

namespace torvex::e2e {

constexpr int kMonitorRate = 16000;
// A quarter of a second of the monitor at a time.
constexpr int kMonitorChunk = kMonitorRate / 4;
// Louder than the null sink's silence and the rounding of a quiet mix.
constexpr double kHeard = 200;

// Reads the monitor until `runs` chunks in a row were loud (or quiet), at most `chunks` chunks;
// false when that never happened or the stream failed.
inline bool ListenFor(platform::CaptureStream& monitor, bool loud, int runs, int chunks) {
    std::vector<int16_t> buffer(kMonitorChunk);
    int run = 0;
    for (int i = 0; i < chunks && monitor.Read(buffer); ++i) {
        run = (test::Rms(buffer) > kHeard) == loud ? run + 1 : 0;
        if (run == runs) {
            return true;
        }
    }
    return false;
}

}  // namespace torvex::e2e
