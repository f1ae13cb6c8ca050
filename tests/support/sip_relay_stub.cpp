#include "tests/support/sip_relay_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "foundation/blowfish.h"
#include "net/forwarding_header.h"
#include "net/sip_relay.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex::test {

namespace {

constexpr int kRelayPort = 4100;
constexpr size_t kHeaderSize = 24;

std::string DottedAt(const std::string& bytes, size_t offset) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, bytes.data() + offset, text, sizeof(text));
    return text;
}

uint32_t WordAt(const std::string& bytes, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return ntohl(word);
}

}  // namespace

SipRelayStub::SipRelayStub(std::string relay_key) : relay_key_(std::move(relay_key)) {
    // The relay server's port is fixed, so parallel tests each take their own loopback address.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> octet(1, 254);
    for (int attempt = 0; attempt < 32 && socket_ < 0; ++attempt) {
        std::string address = "127." + std::to_string(octet(random)) + "." +
                              std::to_string(octet(random)) + "." + std::to_string(octet(random));
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kRelayPort);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
            socket_ = fd;
            address_ = address;
        } else {
            close(fd);
        }
    }
    if (socket_ >= 0) {
        thread_ = std::thread([this] { Serve(); });
    }
}

SipRelayStub::~SipRelayStub() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (socket_ >= 0) {
        close(socket_);
    }
}

std::optional<SipRelayStub::Forwarded> SipRelayStub::Next(int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [this] { return !received_.empty(); })) {
        return std::nullopt;
    }
    Forwarded next = std::move(received_.front());
    received_.pop_front();
    return next;
}

void SipRelayStub::Serve() {
    while (!stop_) {
        if (!WaitReadable(socket_, 50)) {
            continue;
        }
        char buffer[65536];
        sockaddr_in source{};
        socklen_t source_length = sizeof(source);
        ssize_t received = recvfrom(socket_, buffer, sizeof(buffer), 0,
                                    reinterpret_cast<sockaddr*>(&source), &source_length);
        if (received < static_cast<ssize_t>(kHeaderSize)) {
            continue;
        }
        Forwarded item;
        item.header.assign(buffer, kHeaderSize);
        Blowfish(relay_key_.data(), relay_key_.size())
            .Decrypt(item.header.data(), kHeaderSize, CIPHER_MODE_CBC);
        item.stun_address = DottedAt(item.header, 0);
        item.stun_port = WordAt(item.header, 4);
        item.peer_address = DottedAt(item.header, 8);
        item.peer_port = WordAt(item.header, 12);
        item.reserved_zero = item.header.substr(16) == std::string(8, '\0');
        item.payload.assign(buffer + kHeaderSize, static_cast<size_t>(received) - kHeaderSize);

        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(item.peer_port));
        if (inet_pton(AF_INET, item.peer_address.c_str(), &peer.sin_addr) == 1) {
            char from[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &source.sin_addr, from, sizeof(from));
            const std::string stamped =
                EncodeForwardingHeader({address_, kForwardingStunPort, from,
                                        static_cast<uint32_t>(ntohs(source.sin_port))},
                                       relay_key_) +
                item.payload;
            sendto(socket_, stamped.data(), stamped.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                   sizeof(peer));
        }
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(item));
        arrived_.notify_all();
    }
}

}  // namespace torvex::test
