#include "tests/support/icy_stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

#include "platform/wav_file.h"

namespace torvex::test {

namespace {

bool SendAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

IcyStreamServer::IcyStreamServer(Options options) : options_(std::move(options)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&IcyStreamServer::Accept, this);
}

IcyStreamServer::~IcyStreamServer() {
    stopping_ = true;
    if (listener_ >= 0) {
        shutdown(listener_, SHUT_RDWR);
    }
    {
        std::lock_guard lock(lock_);
        for (const int fd : clients_) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (const int fd : clients_) {
        close(fd);
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}

std::string IcyStreamServer::Url() const {
    return port_ == 0 ? std::string()
                      : "http://" + options_.address + ":" + std::to_string(port_) + "/stream";
}

void IcyStreamServer::SetTitle(std::string title) {
    std::lock_guard lock(lock_);
    options_.title = std::move(title);
}

std::string IcyStreamServer::PlaylistUrl() const {
    return port_ == 0 ? std::string()
                      : "http://" + options_.address + ":" + std::to_string(port_) + "/station.pls";
}

int IcyStreamServer::Requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

bool IcyStreamServer::AskedForMetadata() const {
    std::lock_guard lock(lock_);
    return asked_for_metadata_;
}

bool IcyStreamServer::WaitForConnection() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return heads_sent_ > 0; });
}

void IcyStreamServer::Accept() {
    while (!stopping_) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        std::lock_guard lock(lock_);
        if (stopping_) {
            close(fd);
            return;
        }
        clients_.push_back(fd);
        threads_.emplace_back(&IcyStreamServer::Serve, this, fd);
    }
}

void IcyStreamServer::Serve(int fd) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (request.starts_with("GET /station.pls ")) {
        const std::string playlist =
            "[playlist]\nNumberOfEntries=1\nFile1=" + Url() + "\nTitle1=Test station\n";
        const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n"
            "Content-Length: " +
            std::to_string(playlist.size()) + "\r\n\r\n" + playlist;
        SendAll(fd, answer.data(), answer.size());
        return;
    }
    const bool metadata = request.find("Icy-MetaData: 1\r\n") != std::string::npos;
    {
        std::lock_guard lock(lock_);
        ++requests_;
        asked_for_metadata_ = metadata;
    }
    if (options_.status != 200) {
        const std::string answer = "HTTP/1.0 " + std::to_string(options_.status) +
                                   " Not Found\r\nContent-Length: 0\r\n\r\n";
        SendAll(fd, answer.data(), answer.size());
        return;
    }
    std::string head = "ICY 200 OK\r\ncontent-type:audio/mpeg\r\n";
    for (const std::string& header : options_.headers) {
        head += header + "\r\n";
    }
    if (metadata) {
        head += "icy-metaint:" + std::to_string(options_.metaint) + "\r\n";
    }
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size())) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        ++heads_sent_;
        changed_.notify_all();
    }
    std::size_t at = 0;
    std::size_t sent = 0;
    std::string last_title;
    const auto start = std::chrono::steady_clock::now();
    while (!stopping_ && sent < options_.stall_after) {
        if (options_.bytes_per_second > 0) {
            std::this_thread::sleep_until(
                start + std::chrono::milliseconds(sent * 1000 / options_.bytes_per_second));
        }
        std::string block;
        for (uint32_t i = 0; i < options_.metaint; ++i) {
            block += static_cast<char>(options_.audio[at]);
            at = (at + 1) % options_.audio.size();
        }
        sent += block.size();
        if (metadata) {
            std::string title;
            {
                std::lock_guard lock(lock_);
                title = options_.title;
            }
            std::string meta;
            if (title != last_title) {
                meta = "StreamTitle='" + title + "';StreamUrl='';";
                meta.resize((meta.size() + 15) / 16 * 16, '\0');
                last_title = title;
            }
            block += static_cast<char>(meta.size() / 16);
            block += meta;
        }
        if (!SendAll(fd, block.data(), block.size())) {
            return;
        }
    }
    // A stalled station keeps the connection open until the test ends.
    while (!stopping_ && recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

std::vector<uint8_t> MakeToneMp3(const std::filesystem::path& folder, int seconds) {
    constexpr int kRate = 44100;
    std::vector<int16_t> tone(static_cast<std::size_t>(kRate) * static_cast<std::size_t>(seconds));
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(
            12000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    }
    const std::string wav = (folder / "tone.wav").string();
    const std::string mp3 = (folder / "tone.mp3").string();
    platform::WavWriter writer;
    if (!writer.Open(wav, kRate, 1) || !writer.Write(tone) || !writer.Close()) {
        return {};
    }
    const std::string command = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(mp3, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

}  // namespace torvex::test
