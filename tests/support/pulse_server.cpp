#include "tests/support/pulse_server.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::test {
namespace {

bool Accepts(const std::string& socket_path) {
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The end of the server's log, where it says why it stopped; the folder goes with the test.
std::string LogTail(const std::string& log) {
    constexpr std::size_t kShown = 800;
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.size() > kShown ? text.substr(text.size() - kShown) : text;
}

}  // namespace

PulseServer::PulseServer() {
    const std::string program = ChildProcess::Find("pulseaudio");
    if (program.empty()) {
        problem_ = "pulseaudio is not installed";
        return;
    }
    const std::string folder = folder_.Path().string();
    const std::string socket_path = folder + "/native";
    const std::string log = folder + "/pulseaudio.log";
    // Its own runtime and home folders keep it apart from any server of the machine; as root
    // it must be told it is not the system's server.
    const bool started = process_.Start(
        {"/usr/bin/env", "XDG_RUNTIME_DIR=" + folder, "HOME=" + folder,
         "PULSE_STATE_PATH=" + folder, program, "--daemonize=no", "-n", "--system=false",
         "--exit-idle-time=-1", "--disallow-exit", "--disable-shm", "--use-pid-file=false",
         "--log-target=stderr", "--load=module-null-sink sink_name=torvex_null",
         "--load=module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1"},
        log);
    if (!started) {
        problem_ = "pulseaudio did not start";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!Accepts(socket_path)) {
        if (process_.HasEnded() || std::chrono::steady_clock::now() > deadline) {
            problem_ = "pulseaudio did not come up; its log ends:\n" + LogTail(log);
            process_.Stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    address_ = "unix:" + socket_path;
}

PulseServer::~PulseServer() {
    process_.Stop();
}

}  // namespace torvex::test
