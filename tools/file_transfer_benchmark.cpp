// Sends a 256 MiB file between two file-transfer tables on loopback, as the two programs' cores
// hold them (each transfer with its session and engine, each table with its own command worker),
// at the fastest speed class, with no loss and with 5 % of the datagrams lost each way. The
// engines' pacing is sped up by a factor so that each transfer takes about the given time; the
// achieved rate is printed against the class's rate (scaled back by that factor) and against what
// the loopback link itself carries of the same datagrams unpaced.
//
//   torvex_file_transfer_benchmark [seconds per transfer, default 10]
//
// Exits with 1 when a file arrives damaged or a transfer does not end done.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "commands/command_worker.h"
#include "platform/unique_fd.h"
#include "tests/support/lossy_udp_relay.h"
#include "transfer/file_transfer_table.h"
#include "transfer/transfer_commands.h"
#include "transfer/udp_xfer_packet.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kFileSize = 256ull << 20;
constexpr int32_t kSpeedClass = 4;
constexpr char kSenderIp[] = "127.77.252.1";
constexpr char kReceiverIp[] = "127.77.252.2";
constexpr char kFid[] = "0b5e1c2a-7d3f-11ef-8a6b-0c8d9e0f1a02";
constexpr char kKey[] = "5E0C1A7B3D9F2468";
// Waits and time-outs shortened so that losses are made good quickly, yet far above the
// machine's own delays.
constexpr double kWaitScale = 10;

// A table's command worker: it keeps the type of each engine end it is handed.
class EndsOf {
public:
    EndsOf() {
        worker_.SetDispatcher(this, &EndsOf::Keep);
        worker_.Start();
    }
    ~EndsOf() { worker_.Stop(); }

    CommandWorker* Worker() { return &worker_; }

    uint32_t Wait() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return !ends_.empty(); });
        return ends_.front();
    }

private:
    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<EndsOf*>(context);
        std::lock_guard lock(self->mutex_);
        self->ends_.push_back(command->GetType());
        self->ended_.notify_all();
    }

    CommandWorker worker_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::deque<uint32_t> ends_;
};

sockaddr_in Address(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// Bytes per second that loopback carries of unpaced datagrams of the engines' size, one sender
// and one receiver, for about a second.
double LoopbackBytesPerSecond() {
    platform::UniqueFd out(socket(AF_INET, SOCK_DGRAM, 0));
    platform::UniqueFd in(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
    sockaddr_in to = Address(kReceiverIp, 0);
    sockaddr_in from = Address(kSenderIp, 0);
    socklen_t length = sizeof(to);
    if (bind(in.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 ||
        bind(out.get(), reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        getsockname(in.get(), reinterpret_cast<sockaddr*>(&to), &length) != 0) {
        return 0;
    }
    std::vector<char> datagram(kXferPacketSize, 'x');
    uint64_t received = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(1)) {
        for (int i = 0; i < 64; ++i) {
            sendto(out.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof(to));
        }
        while (recv(in.get(), datagram.data(), datagram.size(), 0) > 0) {
            received += datagram.size();
        }
    }
    return received / std::chrono::duration<double>(Clock::now() - start).count();
}

bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::file_size(a, error) != std::filesystem::file_size(b, error) || error) {
        return false;
    }
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second));
}

struct Result {
    double seconds = 0;
    bool whole = false;
    const char* outcome = "not started";
};

Result Transfer(const std::filesystem::path& source, const std::filesystem::path& target,
                double loss, const XferTiming& timing) {
    test::RandomLoss drop(loss, 1214);
    test::LossyUdpRelay relay(
        kSenderIp, kReceiverIp,
        [&](test::LossyUdpRelay::Direction, std::span<const uint8_t>) { return drop(); });
    EndsOf sender_ends;
    EndsOf receiver_ends;
    FileTransferTable sending(timing);
    FileTransferTable receiving(timing);

    NewFileTransfer out;
    out.fid = kFid;
    out.aid = "AID-RECEIVER";
    out.cid = "CID-RECEIVER";
    out.path = source.string();
    out.size = static_cast<int32_t>(std::min<uint64_t>(kFileSize, INT32_MAX));
    out.key = kKey;
    out.local_ip = kSenderIp;
    out.speed_class = kSpeedClass;
    out.worker = sender_ends.Worker();
    NewFileTransfer in = out;
    in.aid = "AID-SENDER";
    in.cid = "CID-SENDER";
    in.direction = kTransferReceiving;
    in.path = target.string();
    in.local_ip = kReceiverIp;
    in.peer_ip = kSenderIp;
    in.peer_port = relay.PortForReceiver();
    in.worker = receiver_ends.Worker();
    if (!relay.IsOpen() || !sending.AddTransfer(out) || !receiving.AddTransfer(in) ||
        !sending.SetReceiverAddress(kFid, kReceiverIp, relay.PortForSender(), kSpeedClass)) {
        return {};
    }
    const auto start = Clock::now();
    if (!receiving.StartTransfer(kFid) || !sending.StartTransfer(kFid)) {
        return {};
    }
    const bool sent = sender_ends.Wait() == CMD_FILE_TRANSFER_DONE;
    const bool received = receiver_ends.Wait() == CMD_FILE_TRANSFER_DONE;
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sending.EndTransfer(kFid, sent ? FTS_DONE : FTS_FAILED);
    receiving.EndTransfer(kFid, received ? FTS_DONE : FTS_FAILED);
    result.whole = sent && received && SameFiles(source, target);
    result.outcome = !sent          ? "sender failed"
                     : !received    ? "receiver failed"
                     : result.whole ? "whole"
                                    : "DAMAGED";
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds per transfer]\n", argv[0]);
        return 2;
    }
    const auto folder = std::filesystem::temp_directory_path() / "torvex_file_transfer_benchmark";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto source = folder / "source.bin";
    {
        std::mt19937_64 random(256);
        std::vector<uint64_t> words(kFileSize / 8);
        for (auto& word : words) {
            word = random();
        }
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(kFileSize));
    }

    const double class_bytes = XferSpeedOfClass(kSpeedClass) * 1024.0 / 8;
    const XferTiming timing{kFileSize / class_bytes / seconds, kWaitScale};
    const double link = LoopbackBytesPerSecond();
    std::printf(
        "256 MiB, speed class %d (%d kbit/s), pacing sped up %.0f times: %.1f MiB/s "
        "nominal\nloopback link, unpaced %zu-byte datagrams: %.1f MiB/s\n\n",
        kSpeedClass, XferSpeedOfClass(kSpeedClass), timing.pace,
        class_bytes * timing.pace / (1 << 20), kXferPacketSize, link / (1 << 20));
    std::printf("loss  real s  achieved MiB/s  of the class  of the link  file\n");
    bool all_good = true;
    for (double loss : {0.0, 0.05}) {
        const auto target = folder / "target.bin";
        const Result r = Transfer(source, target, loss, timing);
        const double achieved = r.seconds > 0 ? kFileSize / r.seconds : 0;
        std::printf("%3.0f%%  %6.2f  %14.1f  %11.1f%%  %10.1f%%  %s\n", loss * 100, r.seconds,
                    achieved / (1 << 20), achieved / (class_bytes * timing.pace) * 100,
                    link > 0 ? achieved / link * 100 : 0.0, r.outcome);
        all_good = all_good && r.whole;
        std::filesystem::remove(target);
    }
    std::filesystem::remove_all(folder);
    return all_good ? 0 : 1;
}
