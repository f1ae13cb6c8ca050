#include "calls/video_desk.h"

namespace torvex {

void VideoDesk::Reset(uint8_t /*window_closed*/) {
    // TODO(scaffold): the video code ends its capture and render graphs here with its own issue.
    std::lock_guard lock(lock_);
    record_ = VideoSessionState{};
}

VideoSessionState VideoDesk::Copy() const {
    std::lock_guard lock(lock_);
    return record_;
}

}  // namespace torvex
