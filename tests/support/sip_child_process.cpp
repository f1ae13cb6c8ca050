#include "tests/support/sip_child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace torvex::test {

ChildProcess::~ChildProcess() {
    Stop();
}

std::string ChildProcess::Find(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
    std::stringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& log_path) {
    // Only async-signal-safe calls may follow the fork, so everything is prepared before it.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        return false;
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(log, 1);
        dup2(log, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    setpgid(pid_, pid_);
    return true;
}

bool ChildProcess::HasEnded() {
    if (pid_ <= 0) {
        return true;
    }
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        // Whatever it forked goes with it.
        kill(-pid_, SIGKILL);
        pid_ = -1;
        return true;
    }
    return false;
}

void ChildProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            kill(-pid_, SIGKILL);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
}

int FreeUdpPort(const std::string& address) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof(local);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        port = ntohs(local.sin_port);
    }
    close(fd);
    return port;
}

bool UdpPortBound(const std::string& address, int port) {
    in_addr host{};
    if (inet_pton(AF_INET, address.c_str(), &host) != 1) {
        return false;
    }
    // The table shows each local address as its four bytes in memory order, then the port.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", host.s_addr, port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        if (fields >> slot >> local && local == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace torvex::test
