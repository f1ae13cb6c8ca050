#include "tests/support/stun_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <utility>
#include <vector>

#include "net/stun_codec.h"
#include "net/stun_socket.h"

namespace torvex {
namespace {

uint32_t HostAddress(const std::string& dotted) {
    return ntohl(inet_addr(dotted.c_str()));
}

}  // namespace

StunResponder::StunResponder(Config config) : config_(std::move(config)) {
    bool bound = false;
    if (config_.port != 0) {
        bound = BindAll(config_.port);
    } else {
        std::mt19937 draw(std::random_device{}());
        std::uniform_int_distribution<int> start(20000, 60000);
        for (int attempt = 0; attempt < 200 && !bound; ++attempt) {
            bound = BindAll(static_cast<uint16_t>(start(draw)));
        }
    }
    stop_.reset(eventfd(0, EFD_CLOEXEC));
    if (bound && stop_.valid()) {
        thread_ = std::thread(&StunResponder::Serve, this);
    }
}

StunResponder::~StunResponder() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
}

bool StunResponder::BindAll(uint16_t port) {
    const std::array<std::pair<std::string, uint16_t>, kSocketCount> places = {{
        {config_.primary, port},
        {config_.primary, static_cast<uint16_t>(port + 1)},
        {config_.alternate, port},
        {config_.alternate, static_cast<uint16_t>(port + 1)},
    }};
    for (int socket = 0; socket < kSocketCount; ++socket) {
        sockets_[socket].reset(
            StunSocket::Open(places[socket].second, 0, false, places[socket].first));
        if (!sockets_[socket].valid()) {
            for (auto& fd : sockets_) {
                fd.reset();
            }
            return false;
        }
    }
    port_ = port;
    return true;
}

StunEndpoint StunResponder::Server() const {
    return {port_, HostAddress(config_.primary)};
}

std::string StunResponder::ServerText() const {
    return config_.primary + ":" + std::to_string(port_);
}

void StunResponder::Serve() {
    std::vector<pollfd> watched;
    for (auto& fd : sockets_) {
        watched.push_back({fd.get(), POLLIN, 0});
    }
    watched.push_back({stop_.get(), POLLIN, 0});
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if (watched.back().revents != 0) {
            return;
        }
        for (int socket = 0; socket < kSocketCount; ++socket) {
            if (watched[socket].revents != 0) {
                Answer(static_cast<Socket>(socket));
            }
        }
    }
}

void StunResponder::Answer(Socket arrived) {
    std::array<uint8_t, 2048> buffer;
    std::size_t length = 0;
    StunEndpoint source;
    StunRecord request;
    if (!StunSocket::Receive(sockets_[arrived].get(), buffer, length, source.address, source.port,
                             false) ||
        !StunCodec::Parse(std::span(buffer.data(), length), request, false) ||
        request.message_type != kStunBindingRequest) {
        return;
    }

    const uint32_t flags = request.has_change_request ? request.change_request : 0;
    const bool change_ip = (flags & kStunChangeIp) != 0;
    const bool change_port = (flags & kStunChangePort) != 0;
    const bool at_alternate = arrived == kAlternate || arrived == kAlternateAltPort;
    Kind kind = at_alternate ? kPlainAlternate : kPlain;
    if (change_ip) {
        kind = kChangeIp;
    } else if (change_port) {
        kind = kChangePort;
    }
    ++requests_[kind];
    if (!config_.answer[kind]) {
        return;
    }

    // Sockets are laid out so that bit 1 picks the address and bit 0 the port.
    int from = arrived;
    if (change_ip) {
        from ^= 2;
    }
    if (change_port) {
        from ^= 1;
    }
    if (config_.fault == Fault::kWrongSource) {
        from = kPrimaryAltPort;
    }
    if (config_.fault == Fault::kIgnoresChange) {
        from = arrived;
    }

    const uint16_t alternate_port = static_cast<uint16_t>(port_ + 1);
    StunRecord answer;
    answer.message_type =
        config_.fault == Fault::kErrorType ? kStunBindingErrorResponse : kStunBindingResponse;
    answer.id = request.id;
    if (config_.fault == Fault::kAlteredId) {
        answer.id[15] ^= 0xFF;
    }
    if (config_.fault == Fault::kForeignTestId) {
        answer.id[0] = 7;
    }
    answer.has_mapped_address = true;
    answer.mapped_address.endpoint = source;
    if (config_.mapping) {
        answer.mapped_address.endpoint = *config_.mapping;
    }
    if (at_alternate && config_.alternate_mapping) {
        answer.mapped_address.endpoint = *config_.alternate_mapping;
    }
    answer.has_source_address = true;
    answer.source_address.endpoint = {
        (from & 1) != 0 ? alternate_port : port_,
        HostAddress((from & 2) != 0 ? config_.alternate : config_.primary)};
    if (config_.changed_address) {
        answer.has_changed_address = true;
        answer.changed_address.endpoint = {alternate_port, HostAddress(config_.alternate)};
    }
    const int size = StunCodec::Encode(answer, buffer, "", false);
    StunSocket::Send(sockets_[from].get(), std::span(buffer.data(), size), source.address,
                     source.port, false);
}

}  // namespace torvex
