#pragma once

#include <cstdint>
#include <mutex>

#include "calls/call_state.h"

namespace torvex {

namespace test {
class AppCoreProbe;
}

// The video session of the signed-in user: with whom it runs. The user interface reads it while
// the worker may end it on a peer's word, so one lock guards the record.
class VideoDesk {
public:
    VideoDesk() = default;

    VideoDesk(const VideoDesk&) = delete;
    VideoDesk& operator=(const VideoDesk&) = delete;

    // Ends the session; window_closed is 1 when its window was closed already.
    void Reset(uint8_t window_closed);
    // A copy of the record, for the user interface.
    VideoSessionState Copy() const;

private:
    // Tests set up the session a peer's message would end.
    friend class test::AppCoreProbe;

    mutable std::mutex lock_;
    VideoSessionState record_;
};

}  // namespace torvex
