// Runs a 640x480 video session on loopback through the program's own media graphs: one session
// sends the test picture at 30 frames per second to another, which decodes it without showing it.
// Prints the frames per second shown at the receiver, the time from the sender's start to the
// first picture shown (an upper bound of the one-way latency: it holds the coder's start and its
// first key frame), and the process's CPU use while the pictures flow.
//
//   torvex_video_benchmark [seconds, default 10]
//
// Exits with 1 when no picture arrives.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "calls/graph_video_session.h"
#include "platform/desktop/gst_media_system.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kRate = 30;
constexpr char kHost[] = "127.77.200.1";
constexpr int32_t kSenderPort = 51000;
constexpr int32_t kReceiverPort = 51001;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvex;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    setenv("TORVEX_VIDEO_TEST_PICTURE", "1", 1);
    platform::GstMediaSystem media(false);
    if (!media.IsAvailable()) {
        std::fprintf(stderr, "GStreamer's video elements are not installed\n");
        return 1;
    }
    GraphVideoSession receiver(media);
    GraphVideoSession sender(media);
    if (!receiver.Init() || !receiver.SetReceiveFormat(kWidth, kHeight, kRate) ||
        !receiver.StartReceiving(kHost, kReceiverPort, kHost) || !receiver.BuildReceiveGraph() ||
        !receiver.RunReceiveGraph()) {
        std::fprintf(stderr, "the receiving session cannot start\n");
        return 1;
    }
    if (!sender.Init() || !sender.SetCaptureFormat(kWidth, kHeight, kRate) ||
        !sender.StartReceiving(kHost, kSenderPort, kHost) ||
        !sender.SetSendDestination(kHost, kReceiverPort) ||
        !sender.SetSendCodec(0, kRate, 1'000'000, 60) || !sender.BuildSendGraph()) {
        std::fprintf(stderr, "the sending session cannot start\n");
        return 1;
    }
    const Clock::time_point started = Clock::now();
    sender.RunSendGraph();
    while (receiver.FramesReceived() == 0 && Clock::now() - started < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (receiver.FramesReceived() == 0) {
        std::fprintf(stderr, "no picture arrived\n");
        return 1;
    }
    const double first_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    // The pictures queued while the first key frame was awaited come at once: they are let pass.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int64_t frames_before = receiver.FramesReceived();
    const double cpu_before = CpuSeconds();
    const Clock::time_point measured = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - measured).count();
    const double frames = static_cast<double>(receiver.FramesReceived() - frames_before);
    std::printf("video %dx%d at %d fps on loopback, %d s\n", kWidth, kHeight, kRate, seconds);
    std::printf("  frames per second shown:          %.1f\n", frames / wall);
    std::printf("  first picture after start:        %.0f ms (upper bound of one-way latency)\n",
                first_ms);
    std::printf("  CPU, both sessions:               %.0f %% of one core\n",
                100.0 * (CpuSeconds() - cpu_before) / wall);
    sender.Close();
    receiver.Close();
    return 0;
}
