// The round trip of a peer MESSAGE as a user waits for it: two peer agents on loopback, each with
// its own command worker, as two signed-in programs have them. Alice's agent sends a chat document
// to Bob; when Bob's worker is given it, Bob's agent sends it back; the trip ends when Alice's
// worker is given the answer. One message is on its way at a time. Prints the median and
// 99th-percentile round trip and how many round trips one processor's second carries (the
// process's processor time, both agents, their workers and this driver together). Not run by the
// tests.
//
//   torvex_peer_round_trip_benchmark [ROUND TRIPS, default 5000]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands/command_worker.h"
#include "core/commands/incoming_message_command.h"
#include "core/foundation/text_helpers.h"
#include "net/peer_user_agent.h"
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

// One user's end: the agent and the worker it posts to.
class Peer {
public:
    using OnMessage = void (*)(Peer& self, const std::string& body);

    Peer(const User& user, OnMessage on_message) : user_(user), on_message_(on_message) {
        worker_.SetDispatcher(this, &Peer::Dispatch);
    }
    ~Peer() {
        agent_.SetCommandWorker(nullptr);
        agent_.Stop();
        worker_.Stop();
    }

    bool Start(const User& other) {
        worker_.Start();
        agent_.SetAddresses(user_.address, 0, user_.address, 0, ToUpper(user_.login), user_.address,
                            user_.address);
        agent_.SetCommandWorker(&worker_);
        if (!agent_.Start()) {
            return false;
        }
        agent_.SetRelayName("5c0ffee0-aaaa-bbbb-cccc-ddddeeeeffff");
        agent_.SetOwnKey(user_.aid);
        agent_.SetPeerKey(other.login, other.aid);
        return true;
    }

    void Know(const User& other, int port) {
        other_ = {other.login, "cid-" + other.login, other.address, port, other.address, port};
    }

    void Send(const std::string& body) { agent_.SendMessage(other_, PEER_PATH_PRIVATE, body); }
    int Port() const { return agent_.LocalPort(); }

private:
    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<Peer*>(context);
        if (command->GetType() == CMD_INCOMING_MESSAGE) {
            self->on_message_(*self,
                              static_cast<IncomingMessageCommand*>(command.get())->GetBody());
        }
    }

    User user_;
    OnMessage on_message_;
    CommandWorker worker_;
    PeerUserAgent agent_;
    PeerContact other_;
};

// What Alice waits for: the answer to the message on its way.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
} arrivals;

double ProcessorMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double At(const std::vector<double>& sorted, double share) {
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    const long trips = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5000;
    if (trips <= 0) {
        std::fprintf(stderr, "usage: %s [round trips]\n", argv[0]);
        return 2;
    }
    Peer alice(kAlice, [](Peer&, const std::string&) {
        std::lock_guard lock(arrivals.mutex);
        ++arrivals.count;
        arrivals.changed.notify_all();
    });
    Peer bob(kBob, [](Peer& self, const std::string& body) { self.Send(body); });
    if (!alice.Start(kBob) || !bob.Start(kAlice)) {
        std::fprintf(stderr, "the agents did not start on %s and %s\n", kAlice.address.c_str(),
                     kBob.address.c_str());
        return 1;
    }
    alice.Know(kBob, bob.Port());
    bob.Know(kAlice, alice.Port());

    const std::string body = WriteIMDocument("alice", std::string(120, 'x'), -1);
    // The first trips open the sockets' paths and warm the caches.
    constexpr long kWarm = 100;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(trips));
    double cpu_before = 0;
    Clock::time_point start;
    for (long i = 0; i < kWarm + trips; ++i) {
        if (i == kWarm) {
            cpu_before = ProcessorMs();
            start = Clock::now();
        }
        const auto sent = Clock::now();
        alice.Send(body);
        std::unique_lock lock(arrivals.mutex);
        if (!arrivals.changed.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return arrivals.count > i; })) {
            std::fprintf(stderr, "round trip %ld did not come back within 5 s\n", i);
            return 1;
        }
        if (i >= kWarm) {
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu_seconds = (ProcessorMs() - cpu_before) / 1000.0;
    std::sort(times.begin(), times.end());
    std::printf(
        "%ld round trips in %.2f s: median %.3f ms, p99 %.3f ms, %.0f a second, %.0f per "
        "processor second (%.1f us of processor each)\n",
        trips, seconds, At(times, 0.5), At(times, 0.99), trips / seconds, trips / cpu_seconds,
        cpu_seconds * 1e6 / trips);
    return 0;
}
