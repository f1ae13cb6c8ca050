#include "calls/video_desk.h"

#include <gtest/gtest.h>

#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

TEST(VideoDeskTest, ACopyKeepsThePeerItWasTakenWithAfterTheSessionEnds) {
    VideoDesk desk;
    AppCoreProbe::VideoSession(desk).peer = "cid-alice";
    const VideoSessionState copy = desk.Copy();
    desk.Reset(1);

    EXPECT_EQ(copy.peer, "cid-alice");
    EXPECT_EQ(desk.Copy().peer, "");
}

}  // namespace
}  // namespace torvex
