#include "tests/support/loopback_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace torvex::test {
namespace {

using Clock = std::chrono::steady_clock;

int Left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, Left(deadline)) > 0;
}

}  // namespace

bool ReadExactly(int fd, void* into, size_t length, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    auto* bytes = static_cast<char*>(into);
    size_t done = 0;
    while (done < length) {
        if (!WaitReadable(fd, deadline)) {
            return false;
        }
        const ssize_t n = recv(fd, bytes + done, length - done, 0);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadUntil(int fd, std::string_view end, std::string& out, size_t max, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < max) {
        char c = 0;
        if (!WaitReadable(fd, deadline) || recv(fd, &c, 1, 0) != 1) {
            return false;
        }
        out.push_back(c);
        if (out.size() >= end.size() &&
            out.compare(out.size() - end.size(), end.size(), end) == 0) {
            return true;
        }
    }
    return false;
}

std::string ReadToEnd(int fd, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string out;
    char buffer[4096];
    while (WaitReadable(fd, deadline)) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void Relay(int a, int b) {
    pollfd entries[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (poll(entries, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (entries[i].revents == 0) {
                continue;
            }
            const ssize_t n = recv(entries[i].fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !WriteAll(entries[1 - i].fd, std::string_view(buffer, n))) {
                shutdown(a, SHUT_RDWR);
                shutdown(b, SHUT_RDWR);
                return;
            }
        }
    }
}

platform::UniqueFd ConnectTo(const std::string& address, uint16_t port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (!fd.valid() || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        return {};
    }
    return fd;
}

LoopbackTcpServer::LoopbackTcpServer(std::string address, Handler handler)
    : address_(std::move(address)), handler_(std::move(handler)) {}

LoopbackTcpServer::~LoopbackTcpServer() {
    Stop();
}

bool LoopbackTcpServer::Start() {
    // A handler writing to a client that has gone must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof(local);
    if (!listener_.valid() || inet_pton(AF_INET, address_.c_str(), &local.sin_addr) != 1 ||
        bind(listener_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        listen(listener_.get(), 16) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return false;
    }
    port_ = ntohs(local.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackTcpServer::Stop() {
    std::vector<std::thread> handlers;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !listener_.valid()) {
            return;
        }
        stopping_ = true;
        shutdown(listener_.get(), SHUT_RDWR);
        for (int fd : open_) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        handlers.swap(handlers_);
    }
    for (std::thread& handler : handlers) {
        handler.join();
    }
}

std::vector<uint16_t> LoopbackTcpServer::RemotePorts() const {
    std::lock_guard lock(mutex_);
    return remote_ports_;
}

bool LoopbackTcpServer::WaitForConnections(size_t count, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return accepted_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return remote_ports_.size() >= count; });
}

void LoopbackTcpServer::AcceptLoop() {
    for (;;) {
        sockaddr_in remote{};
        socklen_t length = sizeof(remote);
        platform::UniqueFd fd(
            accept4(listener_.get(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        open_.push_back(fd.get());
        remote_ports_.push_back(ntohs(remote.sin_port));
        accepted_.notify_all();
        handlers_.emplace_back([this, fd = std::move(fd)]() mutable {
            handler_(fd.get());
            // Closed under the lock, so that Stop never shuts down a number used again.
            std::lock_guard done(mutex_);
            std::erase(open_, fd.get());
            fd.reset();
        });
    }
}

LoopbackTcpServer::Handler EchoHandler() {
    return [](int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !WriteAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) {
                return;
            }
        }
    };
}

}  // namespace torvex::test
