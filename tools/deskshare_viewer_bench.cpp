// Shares a 1280 x 800 desktop-like screen in memory through the screen server to the program's
// viewer, over the UDP transport on loopback with a relay between the two ends that loses none,
// 1 % or 5 % of the datagrams each way. For each it changes a 320 x 200 area of the screen again
// and again and prints the frames per second the viewer showed and the time from each change on
// the server to the viewer's frame holding it (median and 95th percentile). Not part of the
// tests.
//
//   torvex_deskshare_viewer_bench [changes per run, default 60]
//
// Exits with 1 when a run fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_viewer_connection.h"
#include "platform/headless/memory_desktop.h"
#include "tests/deskshare/test_frames.h"
#include "tests/support/shuffling_udp_relay.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;
using Action = test::ShufflingUdpRelay::Action;
using Direction = test::ShufflingUdpRelay::Direction;

constexpr const char* kKey = "k3y-of-16-chars!";
constexpr const char* kViewerIp = "127.77.49.1";
constexpr const char* kShareIp = "127.77.49.2";
constexpr const char* kRelayIp = "127.77.49.3";
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr auto kFrameWait = std::chrono::seconds(30);

std::vector<uint32_t> Part(const test::Frame& frame, const DSRect& area) {
    std::vector<uint32_t> pixels;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            pixels.push_back(frame.Get(x, y));
        }
    }
    return pixels;
}

// Waits until the viewer's frame holds the colour at the point.
bool WaitForPixel(DSViewerConnection& viewer, int x, int y, uint32_t colour) {
    const auto end = Clock::now() + kFrameWait;
    while (viewer.Pixel(x, y) != colour) {
        if (Clock::now() > end || !viewer.IsRunning()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

bool Run(double loss, int changes) {
    std::mt19937 random(1);
    std::bernoulli_distribution lost(loss);
    const test::Frame desktop = test::DesktopFrame(kWidth, kHeight);
    platform::MemoryDesktop screen(platform::MemoryDesktop::TrueColourLayout(kWidth, kHeight));
    screen.PutPixels({0, 0, kWidth, kHeight}, Part(desktop, desktop.Bounds()));

    DSPunchTransport share_transport(kShareIp);
    DSPunchTransport viewer_transport(kViewerIp);
    share_transport.SetCipherKey(kKey);
    viewer_transport.SetCipherKey(kKey);
    DSServer server(screen, share_transport);
    if (!viewer_transport.Start(0, 0) || !server.SetListenParams(DSServer::kModeUdp, kShareIp, 0) ||
        !server.Listen(true)) {
        std::printf("%4.1f %% loss: the server did not listen\n", loss * 100);
        return false;
    }
    test::ShufflingUdpRelay relay(kRelayIp, kViewerIp, viewer_transport.LocalPort(), kShareIp,
                                  share_transport.LocalPort(),
                                  [&](Direction, std::span<const uint8_t>) {
                                      return lost(random) ? Action::kDrop : Action::kPass;
                                  });
    if (!relay.IsOpen() ||
        server.AddPeer(kRelayIp, relay.PortFacingB(), false, 0) != DSServer::kOk) {
        std::printf("%4.1f %% loss: no relay\n", loss * 100);
        return false;
    }
    DSViewerConnection viewer;
    viewer.Configure(ViewerOptions{}, viewer_transport.LocalPort(), kRelayIp, relay.PortFacingA(),
                     DSViewerConnection::kTransportUdp, &viewer_transport);
    const auto connect_start = Clock::now();
    if (viewer.Run(0, 0) != DSViewerConnection::kRunOk ||
        !WaitForPixel(viewer, 0, 0, desktop.Get(0, 0))) {
        std::printf("%4.1f %% loss: the viewer did not show the screen\n", loss * 100);
        return false;
    }
    const double first_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - connect_start).count();

    // Each change paints the area with a new picture whose corner pixel is unique, and waits
    // until the viewer shows that pixel.
    const DSRect area = DSRect::FromSize(480, 300, 320, 200);
    std::vector<double> latencies;
    const uint64_t updates_before = viewer.Updates();
    const auto start = Clock::now();
    for (int change = 0; change < changes; ++change) {
        test::Frame patch = test::DesktopFrame(area.Width(), area.Height(), change + 11);
        const uint32_t marker = 0x010101u * static_cast<uint32_t>(change % 200 + 20) ^ 0x00A000u;
        patch.Set(0, 0, marker);
        const auto changed = Clock::now();
        screen.PutPixels({area.left, area.top, area.right, area.bottom},
                         Part(patch, patch.Bounds()));
        screen.ReportChange({area.left, area.top, area.right, area.bottom});
        if (!WaitForPixel(viewer, area.left, area.top, marker)) {
            std::printf("%4.1f %% loss: change %d never showed\n", loss * 100, change);
            return false;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto counters = viewer_transport.GetCounters();
    std::printf(
        "%4.1f %% loss: %6.1f frames/s (%llu updates in %.2f s), change to frame %7.1f ms median, "
        "%7.1f ms 95th, first frame after %.0f ms, %llu retransmissions\n",
        loss * 100, changes / seconds,
        static_cast<unsigned long long>(viewer.Updates() - updates_before), seconds,
        Percentile(latencies, 0.5), Percentile(latencies, 0.95), first_ms,
        static_cast<unsigned long long>(counters.retransmissions));
    viewer.Stop();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long changes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    if (changes <= 0 || changes > 100000) {
        std::fprintf(stderr, "usage: torvex_deskshare_viewer_bench [changes per run]\n");
        return 2;
    }
    bool ok = true;
    for (const double loss : {0.0, 0.01, 0.05}) {
        ok = Run(loss, static_cast<int>(changes)) && ok;
    }
    return ok ? 0 : 1;
}
