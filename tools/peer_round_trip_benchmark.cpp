// The round trip of a peer MESSAGE as a user waits for it: two peer agents on loopback, each with
// its own command worker, as two signed-in programs have them. Alice's agent sends a chat document
// to Bob; when Bob's worker is given it, Bob's agent sends it back; the trip ends when Alice's
// worker is given the answer. One message is on its way at a time.
//
// Beside it, its floor: the same document over plain UDP sockets between the same addresses, each
// received by a thread of its own that hands it to the same kind of command worker, and sent back
// from Bob's worker, with no SIP, no answers and no cipher. The two take turns round by round, so
// that a machine busy with other work weighs on both alike. Each round prints the median and
// 99th-percentile round trip and the processor time per round trip (the process's, both ends,
// their threads and this driver together), with its share in the kernel; the summary gives the
// medians of the rounds and the agents' processor time over the floor's. Not run by the tests; pin
// it (taskset) on a shared machine. "peer" or "plain" runs that side alone, for a profiler or a
// system-call count.
//
//   torvex_peer_round_trip_benchmark [ROUND TRIPS PER ROUND, default 2000] [ROUNDS, default 5]
//                                    [peer | plain]

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_worker.h"
#include "commands/incoming_message_command.h"
#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "net/socket_address.h"
#include "platform/unique_fd.h"
#include "presence/chat_documents.h"

namespace {

using namespace torvex;
using Clock = std::chrono::steady_clock;

struct User {
    std::string login;
    std::string aid;
    std::string address;
};
const User kAlice{"alice", "a1b2c3d4-1111-2222-3333-e5f6a7b8c9d0", "127.77.61.1"};
const User kBob{"bob", "0f1e2d3c-4444-5555-6666-4b5a69788796", "127.77.61.2"};

// What Alice waits for: the answer to the message on its way.
class Arrivals {
public:
    void Arrived() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    // False when the answer to trip `trip` (counted from 0) did not come within 5 s.
    bool WaitFor(long trip) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ > trip; });
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        count_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
};

// One user's end: something that sends the body to the other end, and the worker that is given
// what arrives. Alice counts the arrivals; Bob sends each back.
class End {
public:
    explicit End(Arrivals* arrivals) : arrivals_(arrivals) {
        worker_.SetDispatcher(this, &End::Dispatch);
        worker_.Start();
    }
    virtual ~End() { worker_.Stop(); }
    virtual void Send(const std::string& body) = 0;

protected:
    CommandWorker worker_;

private:
    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<End*>(context);
        if (command->GetType() != CMD_INCOMING_MESSAGE) {
            return;
        }
        if (self->arrivals_ != nullptr) {
            self->arrivals_->Arrived();
        } else {
            self->Send(static_cast<IncomingMessageCommand*>(command.get())->GetBody());
        }
    }

    Arrivals* arrivals_;
};

// The end as the program has it: a peer agent posting to the worker.
class AgentEnd : public End {
public:
    using End::End;
    ~AgentEnd() override {
        agent_.SetCommandWorker(nullptr);
        agent_.Stop();
    }

    bool Start(const User& user, const User& other) {
        agent_.SetAddresses(user.address, 0, user.address, 0, ToUpper(user.login), user.address,
                            user.address);
        agent_.SetCommandWorker(&worker_);
        if (!agent_.Start()) {
            return false;
        }
        agent_.SetRelayName("5c0ffee0-aaaa-bbbb-cccc-ddddeeeeffff");
        agent_.SetOwnKey(user.aid);
        agent_.SetPeerKey(other.login, other.aid);
        return true;
    }
    void Know(const User& other, int port) {
        other_ = {other.login, "cid-" + other.login, other.address, port, other.address, port};
    }
    void Send(const std::string& body) override {
        agent_.SendMessage(other_, PEER_PATH_PRIVATE, body);
    }
    int Port() const { return agent_.LocalPort(); }

private:
    PeerUserAgent agent_;
    PeerContact other_;
};

// The floor's end: a UDP socket, a thread that receives on it and posts what arrived to the
// worker, and a plain sendto.
class PlainEnd : public End {
public:
    using End::End;
    ~PlainEnd() override {
        stop_ = true;
        if (socket_.valid()) {
            shutdown(socket_.get(), SHUT_RDWR);
        }
        if (receiver_.joinable()) {
            receiver_.join();
        }
    }

    bool Start(const User& user) {
        socket_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in local = Address(user.address, 0);
        socklen_t length = sizeof local;
        if (!socket_.valid() ||
            bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            return false;
        }
        port_ = ntohs(local.sin_port);
        receiver_ = std::thread([this] { Receive(); });
        return true;
    }
    void Know(const User& other, int port) { other_ = Address(other.address, port); }
    void Send(const std::string& body) override {
        sendto(socket_.get(), body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&other_),
               sizeof other_);
    }
    int Port() const { return port_; }

private:
    static sockaddr_in Address(const std::string& ip, int port) {
        SocketAddress address;
        address.Assign(ip, std::to_string(port));
        return address.Raw();
    }
    void Receive() {
        std::vector<char> buffer(8192);
        while (!stop_) {
            const ssize_t got = recv(socket_.get(), buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                continue;
            }
            worker_.Post(std::make_unique<IncomingMessageCommand>(
                std::string(buffer.data(), static_cast<size_t>(got)), "", PeerSource{}));
        }
    }

    platform::UniqueFd socket_;
    std::atomic<bool> stop_ = false;
    std::thread receiver_;
    int port_ = 0;
    sockaddr_in other_{};
};

// The process's processor time so far, all of it and the kernel's part.
struct Processor {
    double total_ms = 0;
    double kernel_ms = 0;
};

Processor ProcessorSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime)};
}

double At(const std::vector<double>& sorted, double share) {
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double median_ms = 0;
    double p99_ms = 0;
    double processor_us = 0;
    double kernel_us = 0;
};

// `trips` round trips from Alice's end, after some to warm the caches; nullopt when one did not
// come back.
std::optional<Figures> Measure(End& alice, Arrivals& arrivals, const std::string& body,
                               long trips) {
    constexpr long kWarm = 100;
    arrivals.Reset();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(trips));
    Processor before;
    for (long i = 0; i < kWarm + trips; ++i) {
        if (i == kWarm) {
            before = ProcessorSoFar();
        }
        const auto sent = Clock::now();
        alice.Send(body);
        if (!arrivals.WaitFor(i)) {
            std::fprintf(stderr, "round trip %ld did not come back within 5 s\n", i);
            return std::nullopt;
        }
        if (i >= kWarm) {
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    }
    const Processor after = ProcessorSoFar();
    std::sort(times.begin(), times.end());
    return Figures{At(times, 0.5), At(times, 0.99),
                   (after.total_ms - before.total_ms) * 1000 / trips,
                   (after.kernel_ms - before.kernel_ms) * 1000 / trips};
}

}  // namespace

int main(int argc, char** argv) {
    const long trips = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
    const std::string alone = argc > 3 ? argv[3] : "";
    if (trips <= 0 || rounds <= 0 || (alone != "" && alone != "peer" && alone != "plain")) {
        std::fprintf(stderr, "usage: %s [round trips per round] [rounds] [peer | plain]\n",
                     argv[0]);
        return 2;
    }
    Arrivals agent_arrivals;
    AgentEnd alice(&agent_arrivals);
    AgentEnd bob(nullptr);
    Arrivals plain_arrivals;
    PlainEnd plain_alice(&plain_arrivals);
    PlainEnd plain_bob(nullptr);
    if (!alice.Start(kAlice, kBob) || !bob.Start(kBob, kAlice) || !plain_alice.Start(kAlice) ||
        !plain_bob.Start(kBob)) {
        std::fprintf(stderr, "the ends did not start on %s and %s\n", kAlice.address.c_str(),
                     kBob.address.c_str());
        return 1;
    }
    alice.Know(kBob, bob.Port());
    bob.Know(kAlice, alice.Port());
    plain_alice.Know(kBob, plain_bob.Port());
    plain_bob.Know(kAlice, plain_alice.Port());

    const std::string body = WriteIMDocument("alice", std::string(120, 'x'), -1);
    const char* names[2] = {"peer agents", "plain UDP"};
    End* ends[2] = {&alice, &plain_alice};
    Arrivals* arrivals[2] = {&agent_arrivals, &plain_arrivals};
    std::vector<double> median[2];
    std::vector<double> p99[2];
    std::vector<double> processor[2];
    std::vector<double> kernel[2];
    for (long round = 0; round < rounds; ++round) {
        // Each round in the other order, so that neither always meets the machine first.
        for (int turn = 0; turn < 2; ++turn) {
            const int which = static_cast<int>((round + turn) % 2);
            if (alone == (which == 0 ? "plain" : "peer")) {
                continue;
            }
            const std::optional<Figures> figures =
                Measure(*ends[which], *arrivals[which], body, trips);
            if (!figures) {
                return 1;
            }
            std::printf(
                "  round %ld, %-11s median %.3f ms, p99 %.3f ms, %.1f us of processor (%.1f in "
                "the kernel)\n",
                round + 1, names[which], figures->median_ms, figures->p99_ms, figures->processor_us,
                figures->kernel_us);
            median[which].push_back(figures->median_ms);
            p99[which].push_back(figures->p99_ms);
            processor[which].push_back(figures->processor_us);
            kernel[which].push_back(figures->kernel_us);
        }
    }
    for (int which = 0; which < 2; ++which) {
        if (median[which].empty()) {
            continue;
        }
        std::printf(
            "%-11s (%ld rounds of %ld round trips): median %.3f ms, p99 %.3f ms, %.1f us "
            "of processor per round trip (%.1f in the kernel)\n",
            names[which], rounds, trips, Median(median[which]), Median(p99[which]),
            Median(processor[which]), Median(kernel[which]));
    }
    if (!alone.empty()) {
        return 0;
    }
    std::printf(
        "peer agents over the plain floor: %.2f times the processor, %.2f times the "
        "median round trip\n",
        Median(processor[0]) / Median(processor[1]), Median(median[0]) / Median(median[1]));
    return 0;
}
