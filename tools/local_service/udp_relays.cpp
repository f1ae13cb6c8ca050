#include "tools/local_service/udp_relays.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>

#include "net/forwarding_header.h"
#include "net/sip_relay.h"
#include "net/stun_codec.h"
#include "platform/log.h"

namespace torvex::local_service {
namespace {

constexpr std::size_t kMaxDatagram = 65536;

void Wake(const platform::UniqueFd& wake) {
    const uint64_t one = 1;
    if (wake.valid() && write(wake.get(), &one, sizeof one) < 0) {
        LogLine("service: cannot wake a UDP thread");
    }
}

}  // namespace

platform::UniqueFd BindUdp(const std::string& address, uint16_t port) {
    platform::UniqueFd socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (!socket_fd.valid() || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        return {};
    }
    return socket_fd;
}

bool SendUdp(int socket, const std::string& address, int port, const std::string& bytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return false;
    }
    return sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(bytes.size());
}

RelayServers::~RelayServers() {
    Stop();
}

bool RelayServers::Start(const std::string& address) {
    address_ = address;
    if (source_ == Source::kStunPort && !raw_.Open()) {
        return false;
    }
    sip_ = BindUdp(address, kSipRelayPort);
    media_ = BindUdp(address, kMediaRelayPort);
    wake_ = platform::UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!sip_.valid() || !media_.valid() || !wake_.valid()) {
        return false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void RelayServers::Stop() {
    stop_ = true;
    Wake(wake_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RelayServers::SendFromService(const std::string& address, int port, const std::string& bytes) {
    const std::string stamped = Stamp({address_, kSipRelayPort}) + bytes;
    if (port <= 0 || !Send(sip_.get(), address, static_cast<uint32_t>(port), stamped)) {
        LogLine("service: cannot send to " + address + ":" + std::to_string(port));
    }
}

std::string RelayServers::Stamp(const UdpEndpoint& origin) const {
    return EncodeForwardingHeader({address_, kStunPort, origin.address, origin.port}, relay_key_);
}

bool RelayServers::Send(int socket, const std::string& address, uint32_t port,
                        std::string_view bytes) {
    if (port == 0 || port > 65535) {
        return false;
    }
    if (source_ == Source::kStunPort) {
        // Raw sends report nothing; a lost datagram is the sender's to repeat.
        raw_.SendFrom(address_, kStunPort, address, static_cast<uint16_t>(port),
                      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        return true;
    }
    return SendUdp(socket, address, static_cast<int>(port), std::string(bytes));
}

void RelayServers::Serve() {
    try {
        ServeDatagrams();
    } catch (const std::exception& error) {
        LogLine(std::string("service: the relay thread ends: ") + error.what());
    }
}

void RelayServers::ServeDatagrams() {
    std::array<pollfd, 3> watched = {pollfd{sip_.get(), POLLIN, 0}, pollfd{media_.get(), POLLIN, 0},
                                     pollfd{wake_.get(), POLLIN, 0}};
    std::vector<char> buffer(kMaxDatagram);
    while (!stop_) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (!(watched[i].revents & POLLIN)) {
                continue;
            }
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t received = recvfrom(watched[i].fd, buffer.data(), buffer.size(), 0,
                                              reinterpret_cast<sockaddr*>(&from), &from_length);
            if (received <= 0) {
                continue;
            }
            char dotted[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
            Forward(watched[i].fd, {buffer.data(), static_cast<std::size_t>(received)},
                    {dotted, ntohs(from.sin_port)});
        }
    }
}

void RelayServers::Forward(int socket, std::string_view datagram, const UdpEndpoint& source) {
    // A header with nothing behind it carries nothing to forward.
    if (datagram.size() <= kForwardingHeaderSize) {
        return;
    }
    const auto header = DecodeForwardingHeader(datagram, relay_key_);
    if (!header || header->stun_port != kStunPort || header->peer_port == 0 ||
        header->peer_port > 65535) {
        LogDrop(source, "is not under this relay's key");
        return;
    }
    const UdpEndpoint target{header->peer_address, static_cast<uint16_t>(header->peer_port)};
    const bool media = socket == media_.get();
    // The media relay cannot know the calls' ports: it takes the users' addresses.
    const std::optional<UdpEndpoint> origin =
        media ? (sessions_.IsUsersAddress(source.address) ? std::optional(source) : std::nullopt)
              : sessions_.SenderAt(source);
    if (!origin) {
        LogDrop(source, "comes from nobody signed in");
        return;
    }
    const std::vector<std::string> keys = sessions_.KeysAt(target);
    if (media ? !sessions_.IsUsersAddress(target.address) : keys.empty()) {
        LogDrop(source, "names " + target.address + ":" + std::to_string(target.port) +
                            ", nobody signed in");
        return;
    }
    const std::string_view payload = datagram.substr(kForwardingHeaderSize);
    for (const std::string& key : keys) {
        if (payload.size() >= 8 &&
            SipRelay::EncipherMessage(std::string("SHUTDOWN"), key) == payload.substr(0, 8)) {
            LogDrop(source, "would end another session");
            return;
        }
    }
    Send(socket, target.address, target.port, Stamp(*origin) + std::string(payload));
}

void RelayServers::LogDrop(const UdpEndpoint& source, std::string_view why) {
    // Whoever floods the relay does not flood the log.
    constexpr std::size_t kMaxLogged = 1024;
    std::string entry = source.address + ":" + std::to_string(source.port) + " " + std::string(why);
    if (logged_.size() >= kMaxLogged || !logged_.insert(entry).second) {
        return;
    }
    LogLine("service: a relayed datagram from " + entry + ": dropped");
}

StunServer::~StunServer() {
    Stop();
}

bool StunServer::Start(const std::string& primary, const std::string& alternate) {
    const std::string addresses[2] = {primary, alternate};
    for (std::size_t a = 0; a < 2; ++a) {
        in_addr parsed{};
        if (inet_pton(AF_INET, addresses[a].c_str(), &parsed) != 1) {
            return false;
        }
        addresses_[a] = ntohl(parsed.s_addr);
        for (std::size_t p = 0; p < 2; ++p) {
            sockets_[a * 2 + p] = BindUdp(addresses[a], p == 0 ? kStunPort : kStunAlternatePort);
            if (!sockets_[a * 2 + p].valid()) {
                return false;
            }
        }
    }
    wake_ = platform::UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!wake_.valid()) {
        return false;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void StunServer::Stop() {
    stop_ = true;
    Wake(wake_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StunServer::Serve() {
    try {
        ServeDatagrams();
    } catch (const std::exception& error) {
        LogLine(std::string("service: the STUN thread ends: ") + error.what());
    }
}

void StunServer::ServeDatagrams() {
    std::array<pollfd, 5> watched{};
    for (std::size_t i = 0; i < 4; ++i) {
        watched[i] = pollfd{sockets_[i].get(), POLLIN, 0};
    }
    watched[4] = pollfd{wake_.get(), POLLIN, 0};
    std::vector<uint8_t> buffer(kMaxDatagram);
    while (!stop_) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (!(watched[i].revents & POLLIN)) {
                continue;
            }
            sockaddr_in source{};
            socklen_t source_length = sizeof source;
            const ssize_t received = recvfrom(watched[i].fd, buffer.data(), buffer.size(), 0,
                                              reinterpret_cast<sockaddr*>(&source), &source_length);
            if (received > 0) {
                Answer(i, buffer.data(), static_cast<std::size_t>(received),
                       ntohl(source.sin_addr.s_addr), ntohs(source.sin_port));
            }
        }
    }
}

void StunServer::Answer(std::size_t socket_index, const uint8_t* data, std::size_t length,
                        uint32_t source_address, uint16_t source_port) {
    StunRecord request;
    if (!StunCodec::Parse({data, length}, request, false) ||
        request.message_type != kStunBindingRequest) {
        return;
    }
    std::size_t address_index = socket_index / 2;
    std::size_t port_index = socket_index % 2;
    if (request.has_change_request && (request.change_request & kStunChangeIp)) {
        address_index = 1 - address_index;
    }
    if (request.has_change_request && (request.change_request & kStunChangePort)) {
        port_index = 1 - port_index;
    }
    const std::size_t from = address_index * 2 + port_index;
    auto endpoint = [this](std::size_t a, std::size_t p) {
        return StunAddressAttribute{
            0, kStunFamilyIpv4,
            StunEndpoint{p == 0 ? kStunPort : kStunAlternatePort, addresses_[a]}};
    };

    StunRecord answer;
    answer.message_type = kStunBindingResponse;
    answer.id = request.id;
    answer.has_mapped_address = true;
    answer.mapped_address = {0, kStunFamilyIpv4, StunEndpoint{source_port, source_address}};
    answer.has_source_address = true;
    answer.source_address = endpoint(address_index, port_index);
    // The other address and port of whichever socket was asked.
    answer.has_changed_address = true;
    answer.changed_address = endpoint(1 - socket_index / 2, 1 - socket_index % 2);
    std::array<uint8_t, 512> wire{};
    const int size = StunCodec::Encode(answer, wire, "", false);
    if (size <= 0) {
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(source_port);
    target.sin_addr.s_addr = htonl(source_address);
    sendto(sockets_[from].get(), wire.data(), static_cast<std::size_t>(size), 0,
           reinterpret_cast<sockaddr*>(&target), sizeof target);
}

}  // namespace torvex::local_service
