#include "tools/local_service/radio_stations.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "foundation/text_helpers.h"
#include "platform/log.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostRequestBytes = 4096;
constexpr auto kRequestDeadline = std::chrono::seconds(5);
// A listener that takes nothing for this long is dropped.
constexpr int kStalledSeconds = 30;
// Sent at once on connecting, so that the listener's buffer fills and it starts playing.
constexpr int kBurstSeconds = 8;
constexpr std::size_t kChunkBytes = 4096;

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return in ? content.str() : std::string();
}

bool IsStationId(std::string_view id) {
    return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
}

bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The request's head, read within the deadline; empty when it did not come whole.
std::string ReadHead(int socket) {
    const auto deadline = Clock::now() + kRequestDeadline;
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                Clock::now());
        pollfd watched{socket, POLLIN, 0};
        char buffer[1024];
        if (left.count() <= 0 || head.size() >= kMostRequestBytes ||
            poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

// Whether the head asks for the titles: "Icy-MetaData: 1", the name in any letter case.
bool AsksForTitles(const std::string& head) {
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && ToLower(line.substr(0, colon)) == "icy-metadata") {
            std::string value = line.substr(colon + 1);
            Trim(value, " \t\r");
            return value == "1";
        }
    }
    return false;
}

// A metadata block: its length in sixteens, then the text padded with zeros; one zero byte
// while the title stays as it was.
std::string MetaBlock(const std::string& title, std::string& last_title) {
    if (title == last_title) {
        return std::string(1, '\0');
    }
    last_title = title;
    std::string text = "StreamTitle='" + title + "';";
    text.resize(std::min<std::size_t>((text.size() + 15) / 16 * 16, 255 * 16), '\0');
    return static_cast<char>(text.size() / 16) + text;
}

}  // namespace

std::map<std::string, Station> LoadStations(const std::filesystem::path& folder) {
    std::map<std::string, Station> stations;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string id = entry.path().stem().string();
        if (entry.path().extension() != ".txt" || !IsStationId(id)) {
            continue;
        }
        std::istringstream lines(ReadWhole(entry.path()));
        std::string line;
        std::vector<std::string> facts;
        if (std::getline(lines, line)) {
            SplitString(facts, line.c_str(), '|');
        }
        if (facts.size() != 3 || facts[2].empty() || facts[2].size() > 4 ||
            !IsAllDigits(facts[2]) || std::stoul(facts[2]) == 0) {
            continue;
        }
        // A kilobit a second is 125 bytes.
        Station station{facts[0], facts[1], static_cast<uint32_t>(std::stoul(facts[2])) * 125, {}};
        bool whole = true;
        while (std::getline(lines, line) && whole) {
            const std::size_t bar = line.find('|');
            const std::string file = line.substr(0, bar);
            StationPiece piece{bar == std::string::npos ? file : line.substr(bar + 1),
                               ReadWhole(folder / std::filesystem::path(file).filename())};
            whole = !piece.audio.empty();
            station.pieces.push_back(std::move(piece));
        }
        if (whole && !station.pieces.empty()) {
            stations.emplace(id, std::move(station));
        } else {
            LogLine("service: the station " + id + " cannot be read from " + folder.string());
        }
    }
    return stations;
}

std::string StationStreamAddress(std::string_view base_address, std::string_view id) {
    const std::size_t host = base_address.find("://");
    const std::size_t port =
        base_address.find(':', host == std::string_view::npos ? 0 : host + 3);
    return std::string(base_address.substr(0, port)) + ":" + std::to_string(kRadioPort) +
           "/radio/" + std::string(id);
}

RadioServer::RadioServer(std::map<std::string, Station> stations)
    : stations_(std::move(stations)) {}

RadioServer::~RadioServer() {
    Stop();
}

bool RadioServer::Start(const std::string& address, uint16_t port) {
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bind_address.sin_addr) != 1) {
        return false;
    }
    listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    wake_.reset(eventfd(0, EFD_CLOEXEC));
    const int reuse = 1;
    if (!listener_.valid() || !wake_.valid() ||
        setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listener_.get(), reinterpret_cast<const sockaddr*>(&bind_address),
             sizeof bind_address) != 0 ||
        listen(listener_.get(), 16) != 0) {
        listener_.reset();
        return false;
    }
    acceptor_ = std::thread(&RadioServer::Accept, this);
    return true;
}

void RadioServer::Stop() {
    if (!acceptor_.joinable()) {
        return;
    }
    std::unique_lock lock(lock_);
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(wake_.get(), &one, sizeof one);
    for (int socket : sockets_) {
        shutdown(socket, SHUT_RDWR);
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return running_ == 0; });
    lock.unlock();
    acceptor_.join();
    listener_.reset();
}

void RadioServer::Accept() {
    for (;;) {
        pollfd watched[] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
            return;
        }
        platform::UniqueFd socket(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket.valid()) {
            continue;
        }
        std::lock_guard lock(lock_);
        if (stopping_) {
            return;
        }
        if (sockets_.size() >= kMostListeners) {
            continue;
        }
        const timeval stalled{kStalledSeconds, 0};
        setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
        sockets_.insert(socket.get());
        ++running_;
        std::thread(&RadioServer::Serve, this, socket.release()).detach();
    }
}

void RadioServer::Serve(int socket) {
    const platform::UniqueFd owned(socket);
    const std::string head = ReadHead(socket);
    // "GET /radio/<id> HTTP/1.x"
    const std::size_t path_end = head.find(' ', 4);
    const std::string path =
        head.starts_with("GET /radio/") && path_end != std::string::npos
            ? head.substr(11, path_end - 11)
            : std::string();
    const auto station = stations_.find(path);
    if (station == stations_.end()) {
        SendAll(socket, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    } else {
        Broadcast(socket, station->second, AsksForTitles(head));
    }
    std::lock_guard lock(lock_);
    sockets_.erase(socket);
    --running_;
    changed_.notify_all();
}

bool RadioServer::Broadcast(int socket, const Station& station, bool metadata) {
    std::string head = "ICY 200 OK\r\ncontent-type:audio/mpeg\r\nicy-name:" + station.name +
                       "\r\nicy-genre:" + station.genre +
                       "\r\nicy-br:" + std::to_string(station.bytes_per_second * 8 / 1000) +
                       "\r\n";
    if (metadata) {
        head += "icy-metaint:" + std::to_string(kMetaInterval) + "\r\n";
    }
    if (!SendAll(socket, head + "\r\n")) {
        return false;
    }
    const auto start = Clock::now();
    const uint64_t burst = uint64_t{station.bytes_per_second} * kBurstSeconds;
    uint64_t sent = 0;
    std::size_t piece = 0;
    std::size_t at = 0;
    uint32_t until_titles = kMetaInterval;
    std::string last_title;
    for (;;) {
        const std::string& audio = station.pieces[piece].audio;
        const std::size_t count = std::min<std::size_t>(
            {kChunkBytes, audio.size() - at, metadata ? until_titles : kChunkBytes});
        if (sent > burst &&
            !WaitUntil(start + std::chrono::milliseconds((sent - burst) * 1000 /
                                                         station.bytes_per_second))) {
            return true;
        }
        if (!SendAll(socket, std::string_view(audio).substr(at, count))) {
            return false;
        }
        sent += count;
        at += count;
        until_titles -= static_cast<uint32_t>(metadata ? count : 0);
        if (at == audio.size()) {
            piece = (piece + 1) % station.pieces.size();
            at = 0;
        }
        // The title of the piece the next audio byte belongs to.
        if (metadata && until_titles == 0) {
            if (!SendAll(socket, MetaBlock(station.pieces[piece].title, last_title))) {
                return false;
            }
            until_titles = kMetaInterval;
        }
    }
}

bool RadioServer::WaitUntil(Clock::time_point when) {
    std::unique_lock lock(lock_);
    return !changed_.wait_until(lock, when, [this] { return stopping_; });
}

}  // namespace torvex::local_service
