#include "platform/window_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex::platform {
namespace {

// A desktop of 1280 x 1024 and a window of 560 x 500 that the program wants at 200, 100.
TEST(WindowPlacementTest, AWindowOverAnotherCopysGoesBesideIt) {
    const Rect desktop{0, 0, 1280, 1024};
    const Rect wanted{200, 100, 760, 600};
    const struct {
        const char* what;
        std::vector<Rect> taken;
        Rect placed;
    } cases[] = {
        {"nothing in the way", {}, wanted},
        {"another copy's window elsewhere", {{800, 0, 1280, 400}}, wanted},
        {"room right of it", {{100, 100, 400, 600}}, {410, 100, 970, 600}},
        {"room left of it", {{600, 100, 1000, 600}}, {30, 100, 590, 600}},
        // No room beside it or below it: the corner of the desktop where it covers least.
        {"on the very spot", {{200, 100, 760, 600}}, {720, 524, 1280, 1024}},
        {"right of one window and below another",
         {{0, 0, 700, 1024}, {700, 0, 1280, 300}},
         {710, 310, 1270, 810}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceBeside(wanted, c.taken, desktop), c.placed) << c.what;
    }
    // Without a desktop there is no room to know of.
    EXPECT_EQ(PlaceBeside(wanted, {{200, 100, 760, 600}}, {}), wanted);
}

}  // namespace
}  // namespace torvex::platform
