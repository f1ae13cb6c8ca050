// Sends a stream through a pair of the desktop-sharing UDP transport's virtual sockets on
// loopback, keyed as in a session, with no loss and with 5 % of the datagrams lost each way (a
// relay between the two ends drops them), and prints the rate the receiver saw.
//
//   torvex_deskshare_transport_bench [MiB per run, default 16]
//
// Exits with 1 when a run fails or the bytes arrive damaged.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "tests/deskshare/punch_pair.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;
using Action = test::ShufflingUdpRelay::Action;
using Direction = test::ShufflingUdpRelay::Direction;

bool Run(double loss, std::size_t size) {
    std::mt19937 random(1);
    std::bernoulli_distribution lost(loss);
    test::PunchPair pair;
    if (!pair.Connect([&](Direction, std::span<const uint8_t>) {
            return lost(random) ? Action::kDrop : Action::kPass;
        })) {
        std::printf("%4.1f %% loss: the two ends did not connect\n", loss * 100);
        return false;
    }
    std::vector<uint8_t> sent(size);
    for (auto& byte : sent) {
        byte = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> received(size);
    const auto start = Clock::now();
    std::thread reader(
        [&] { pair.share_socket->RecvExact(received.data(), static_cast<uint32_t>(size)); });
    const bool sent_all = pair.viewer_socket->SendExact(sent.data(), static_cast<uint32_t>(size));
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto counters = pair.viewer_transport.GetCounters();
    const bool intact = sent_all && received == sent;
    std::printf(
        "%4.1f %% loss: %6.2f MiB/s (%zu MiB in %.2f s), %llu chunks, %llu "
        "retransmissions%s\n",
        loss * 100, static_cast<double>(size) / (1 << 20) / seconds, size >> 20, seconds,
        static_cast<unsigned long long>(counters.built),
        static_cast<unsigned long long>(counters.retransmissions), intact ? "" : ", DAMAGED");
    return intact;
}

}  // namespace

int main(int argc, char** argv) {
    const long mebibytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 16;
    if (mebibytes <= 0 || mebibytes > 1024) {
        std::fprintf(stderr, "usage: %s [MiB per run, 1 to 1024]\n", argv[0]);
        return 2;
    }
    const std::size_t size = static_cast<std::size_t>(mebibytes) << 20;
    const bool clean = Run(0.0, size);
    const bool lossy = Run(0.05, size);
    return clean && lossy ? 0 : 1;
}
