/*
 * Runs NAT detection against a real coturn server on loopback and checks that a client with no NAT
 * in between is classed as open. The server object does its setup in the constructor: it makes a
 * folder, draws a free pair of ports and spawns turnserver under timeout. The constructor reports
 * no failure itself; a port or process id left at its initial value carries it, and the readiness
 * wait turns that into false. One bind probe serves twice, first to find free ports and later to
 * see that the server holds them, so the wait has to succeed before the client sends.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/stun_nat_detection.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace torvex {
namespace {

using platform::UniqueFd;
namespace fs = std::filesystem;

constexpr const char* kPrimary = "127.0.20.1";
constexpr const char* kAlternate = "127.0.20.2";
constexpr const char* kClient = "127.0.20.10";
// Lies below the range from which Coturn draws its ports.
constexpr int kClientPort = 23000;

bool Installed(const char* program) {
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
        if (access((std::string(folder) + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Whether some socket holds address:port.
bool Taken(const char* address, int port) {
    // The probe closes on return, so a port found free can then be bound by the server.
    UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address);
    local.sin_port = htons(static_cast<uint16_t>(port));
    return bind(probe.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0;
}

// coturn as a classic STUN server on two loopback addresses with the port p and the alternate
// port p + 1, in a folder of its own, without a configuration file. It runs under a time limit
// so that it cannot outlive a test that dies, and is stopped when this object goes.
class Coturn {
public:
    Coturn() {
        // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array. If it
        // fails, folder_ stays empty, port_ 0 and pid_ -1, and nothing is started or removed.
        char folder[] = "/tmp/torvex-coturn-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        std::mt19937 draw(std::random_device{}());
        std::uniform_int_distribution<int> pick(30000, 60000);
        for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
            const int port = pick(draw);
            // The server listens on both addresses with both ports, so four binds have to succeed.
            // A draw of 30000 tries 30000 and 30001 on each address; the highest possible pair is
            // 60000 and 60001.
            if (!Taken(kPrimary, port) && !Taken(kPrimary, port + 1) && !Taken(kAlternate, port) &&
                !Taken(kAlternate, port + 1)) {
                port_ = port;
            }
        }
        if (port_ != 0) {
            Start();
        }
    }

    ~Coturn() {
        // kill with -1 would signal every process this user may signal, so a server that was not
        // started has to be passed over. timeout hands SIGTERM on to turnserver.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // True once every listener is up.
    bool WaitReady() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Without a child there is nothing to wait for, so this gives false at once instead of
        // after ten seconds.
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (Taken(kPrimary, port_) && Taken(kPrimary, port_ + 1) && Taken(kAlternate, port_) &&
                Taken(kAlternate, port_ + 1)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string ServerText() const { return std::string(kPrimary) + ":" + std::to_string(port_); }

private:
    void Start() {
        const std::string log = folder_ + "/turn.log";
        std::vector<std::string> args = {"timeout",
                                         "60",
                                         "turnserver",
                                         "-n",
                                         "-L",
                                         kPrimary,
                                         "-L",
                                         kAlternate,
                                         "-p",
                                         std::to_string(port_),
                                         "--alt-listening-port",
                                         std::to_string(port_ + 1),
                                         "--stun-only",
                                         "--no-tls",
                                         "--no-dtls",
                                         "--no-cli",
                                         "--simple-log",
                                         "--log-file",
                                         log,
                                         "--pidfile",
                                         folder_ + "/turn.pid",
                                         "--userdb",
                                         folder_ + "/turndb"};
        std::vector<char*> argv;
        // argv points into the strings of args, so the loop takes references, and args must stay
        // unchanged until the spawn is done.
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries these out in the order they were added: standard output is opened
        // first so that standard error can become a copy of it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_ + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        if (posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ) != 0) {
            // A failed spawn may leave pid_ unspecified; -1 is what WaitReady and the destructor
            // take for no process.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string folder_;
    int port_ = 0;
    // The process id of timeout, which in turn runs turnserver.
    pid_t pid_ = -1;
};

TEST(StunCoturnTest, OpenAddressIsReportedWithItsOwnMapping) {
    if (!Installed("turnserver")) {
        GTEST_SKIP() << "coturn is not installed (turnserver missing); apt-get install coturn";
    }
    Coturn server;
    ASSERT_TRUE(server.WaitReady()) << "coturn did not start listening";

    // Nothing stands between the client and the server, so the server sees the client's own
    // address and port, and answers the change-address test from its second address.
    StunResult result;
    ASSERT_TRUE(DetectNat("", server.ServerText(), result, kClientPort, kClient, 3478));
    EXPECT_EQ(result.nat_type, NAT_OPEN);
    EXPECT_EQ(result.mapped_address, kClient);
    EXPECT_EQ(result.mapped_port, kClientPort);
    EXPECT_TRUE(result.preserve_port);
    EXPECT_TRUE(result.hairpin);
}

}  // namespace
}  // namespace torvex
