#include "deskshare/ds_punch_transport.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "deskshare/ds_listener.h"
#include "deskshare/ds_udp_socket.h"
#include "platform/log.h"

namespace torvex {
namespace {

constexpr uint8_t kPunchText[] = {'p', 'u', 'n', 'c', 'h'};
constexpr uint8_t kCloseText[] = {'c', 'l', 'o', 's', 'e'};
constexpr uint8_t kConnectText[] = {'c', 'o', 'n', 'n', 'e', 'c'};

// Sequences grow by one per datagram and wrap; a is newer than b when it lies less than half
// the number space ahead of it.
bool Newer(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

sockaddr_in ToSockaddr(const DSInetAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = address.ip;
    out.sin_port = htons(address.port);
    return out;
}

DSPunchTransport::Stamp StampNow(DSPunchHeader& header) {
    timeval now{};
    gettimeofday(&now, nullptr);
    header.seconds = static_cast<uint32_t>(now.tv_sec);
    header.microseconds = static_cast<uint32_t>(now.tv_usec);
    return {header.seconds, header.microseconds};
}

}  // namespace

struct DSPunchTransport::Entry {
    DSUdpSocket* socket = nullptr;
    uint32_t peer_id = 0;
    std::optional<uint32_t> last_delivered;
    bool removed = false;
};

// An acknowledged send: the chunk in flight, its transmissions, and the chunks enciphered
// ahead of it.
struct DSPunchTransport::Outgoing {
    std::shared_ptr<Entry> entry;
    std::span<const uint8_t> data;
    const DSPunchCipher* cipher = nullptr;
    bool connected_at_start = false;
    // The chunk in flight starts at offset.
    DSPunchHeader header;
    std::size_t offset = 0;
    // Its transmissions so far, by their time stamps, which the acknowledgement echoes: the
    // round trip is measured also for a chunk sent again, without doubt which copy came back.
    int attempts = 0;
    std::array<std::pair<Stamp, Clock::time_point>, kMaxAttempts> sent;
    Clock::time_point deadline;
    // Until when the sender sleeps: a chunk started meanwhile with an earlier deadline, the
    // time-out having shrunk, must wake it.
    Clock::time_point sleeps_until = Clock::time_point::max();
    enum class State { kInFlight, kDone, kFailed } state = State::kInFlight;
    bool unreachable = false;
    DSPunchPayloads payloads;
};

DSPunchTransport::DSPunchTransport(std::string bind_ip) : bind_ip_(std::move(bind_ip)) {}

DSPunchTransport::~DSPunchTransport() {
    Stop();
}

DSPunchTransport& DSPunchTransport::Instance() {
    static DSPunchTransport transport;
    return transport;
}

bool DSPunchTransport::Start(uint32_t port, uint32_t id) {
    std::lock_guard run(run_lock_);
    if (thread_.joinable()) {
        return true;
    }
    const std::optional<DSInetAddress> local = DSInetAddress::Resolve(bind_ip_, port);
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!local || !socket.valid()) {
        return false;
    }
    sockaddr_in bound = ToSockaddr(*local);
    socklen_t length = sizeof bound;
    // Port-unreachable reports for what we sent come back on the socket's error queue.
    const int report_errors = 1;
    if (setsockopt(socket.get(), IPPROTO_IP, IP_RECVERR, &report_errors, sizeof report_errors) !=
            0 ||
        bind(socket.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return false;
    }
    {
        std::lock_guard send(send_lock_);
        std::lock_guard table(table_lock_);
        socket_ = std::move(socket);
        id_ = id;
        smoothed_rtt_us_ = 0;
        rtt_deviation_us_ = 250;
        timeout_us_ = kMinTimeoutUs;
        rtt_measured_ = false;
    }
    // A fresh starting point, so that what a peer still holds of an earlier run does not look
    // like this run's datagrams.
    sequence_ = std::random_device{}();
    local_port_ = ntohs(bound.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DSPunchTransport::Stop() {
    std::lock_guard run(run_lock_);
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard table(table_lock_);
        stop_ = true;
    }
    acknowledged_.notify_all();
    // Wakes the thread from its receive, which then finds nothing more to read (the system says
    // the unconnected socket is not connected, and shuts its reading down all the same).
    shutdown(socket_.get(), SHUT_RD);
    thread_.join();
    // Nothing will reach the connections any more: their readers must not wait for it.
    {
        std::lock_guard table(table_lock_);
        for (const auto& entry : table_) {
            entry->socket->MarkClosed();
        }
    }
    // Senders leave at once once stop_ is set; the socket goes only after them.
    std::lock_guard send(send_lock_);
    socket_.reset();
    local_port_ = 0;
}

bool DSPunchTransport::IsRunning() const {
    std::lock_guard run(run_lock_);
    return thread_.joinable();
}

void DSPunchTransport::SetCipherKey(const std::string& key) {
    auto cipher = key.empty() ? nullptr : std::make_shared<const DSPunchCipher>(key);
    std::lock_guard lock(cipher_lock_);
    cipher_ = std::move(cipher);
}

std::shared_ptr<const DSPunchCipher> DSPunchTransport::CurrentCipher() const {
    std::lock_guard lock(cipher_lock_);
    return cipher_;
}

void DSPunchTransport::SetListener(DSListener* listener) {
    std::lock_guard table(table_lock_);
    listener_ = listener;
}

bool DSPunchTransport::AddConnection(DSUdpSocket& socket, uint32_t peer_id) {
    std::lock_guard table(table_lock_);
    // A socket that connects again keeps its one entry.
    if (std::any_of(table_.begin(), table_.end(),
                    [&](const auto& entry) { return entry->socket == &socket; })) {
        return true;
    }
    if (table_.size() >= kMaxConnections) {
        return false;
    }
    auto entry = std::make_shared<Entry>();
    entry->socket = &socket;
    entry->peer_id = peer_id;
    table_.push_back(std::move(entry));
    return true;
}

bool DSPunchTransport::RemoveConnection(DSUdpSocket& socket) {
    {
        std::lock_guard table(table_lock_);
        const auto found = std::find_if(table_.begin(), table_.end(), [&](const auto& entry) {
            return entry->socket == &socket;
        });
        if (found == table_.end()) {
            return false;
        }
        (*found)->removed = true;
        table_.erase(found);
    }
    acknowledged_.notify_all();
    return true;
}

std::shared_ptr<DSPunchTransport::Entry> DSPunchTransport::FindBySocket(const DSUdpSocket& socket) {
    std::lock_guard table(table_lock_);
    for (const auto& entry : table_) {
        if (entry->socket == &socket) {
            return entry;
        }
    }
    return nullptr;
}

std::shared_ptr<DSPunchTransport::Entry> DSPunchTransport::FindByPeer(const DSInetAddress& source,
                                                                      uint32_t peer_id) {
    std::lock_guard table(table_lock_);
    for (const auto& entry : table_) {
        const DSInetAddress peer = entry->socket->PeerAddress();
        if (peer.ip == source.ip && entry->peer_id == peer_id) {
            if (peer.port != source.port) {
                // The peer's NAT now sends from another port: answer there from now on.
                entry->socket->SetPeerAddress(source);
            }
            return entry;
        }
    }
    return nullptr;
}

bool DSPunchTransport::SendData(DSUdpSocket& socket, std::span<const uint8_t> data) {
    return Send(socket, data, PUNCH_DATA);
}

bool DSPunchTransport::SendConnect(DSUdpSocket& socket) {
    return Send(socket, kConnectText, PUNCH_CONNECT);
}

bool DSPunchTransport::SendClose(DSUdpSocket& socket) {
    return Send(socket, kCloseText, PUNCH_CLOSE);
}

DSPunchTransport::Counters DSPunchTransport::GetCounters() const {
    return Counters{received_.load(), built_.load(), retransmissions_.load(), failures_.load()};
}

bool DSPunchTransport::Transmit(const DSPunchHeader& header, std::span<const uint8_t> payload,
                                const DSPunchCipher* cipher, const DSInetAddress& to) {
    DSPunchWire wire;
    return TransmitWire(std::span(wire).first(EncodePunchDatagram(header, payload, cipher, wire)),
                        to);
}

bool DSPunchTransport::TransmitWire(std::span<const uint8_t> datagram, const DSInetAddress& to) {
    const sockaddr_in target = ToSockaddr(to);
    const ssize_t sent = sendto(socket_.get(), datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return sent == static_cast<ssize_t>(datagram.size());
}

bool DSPunchTransport::Send(DSUdpSocket& socket, std::span<const uint8_t> data, DSPunchType type) {
    std::lock_guard send(send_lock_);
    const std::shared_ptr<Entry> entry = FindBySocket(socket);
    if (!socket_.valid() || !entry) {
        return false;
    }
    if (data.empty()) {
        return true;
    }
    if (type == PUNCH_CONNECT) {
        // The peer may have started afresh, with sequences of no relation to those before. It
        // is forgotten before the connect goes out: the peer may answer with data before the
        // acknowledgement is back, and a copy of that data sent again must still be known.
        std::lock_guard table(table_lock_);
        entry->last_delivered.reset();
    }
    const std::shared_ptr<const DSPunchCipher> cipher = CurrentCipher();
    if (type == PUNCH_PUNCH || type == PUNCH_CLOSE) {
        return SendUnacknowledged(entry, data, type, cipher.get());
    }
    return SendAcknowledged(entry, data, type, cipher.get());
}

bool DSPunchTransport::SendUnacknowledged(const std::shared_ptr<Entry>& entry,
                                          std::span<const uint8_t> data, DSPunchType type,
                                          const DSPunchCipher* cipher) {
    for (std::size_t offset = 0; offset < data.size(); offset += kPunchMaxPayload) {
        ++built_;
        DSPunchHeader header;
        header.sequence = NextSequence();
        header.type = type;
        header.transport_id = id_;
        const auto chunk = data.subspan(offset, std::min(kPunchMaxPayload, data.size() - offset));
        bool sent = false;
        for (int attempt = 0; attempt < kMaxAttempts && !sent; ++attempt) {
            if (stop_) {
                return false;
            }
            StampNow(header);
            std::unique_lock table(table_lock_);
            const auto deadline = Clock::now() + std::chrono::microseconds(timeout_us_);
            sent = Transmit(header, chunk, cipher, entry->socket->PeerAddress());
            if (!sent) {
                // Nothing went out: wait as long as for a lost one, but wake for Stop.
                acknowledged_.wait_until(table, deadline, [this] { return stop_.load(); });
                ++retransmissions_;
                BackOff();
            }
        }
        if (!sent) {
            ++failures_;
            return false;
        }
    }
    return true;
}

bool DSPunchTransport::SendAcknowledged(const std::shared_ptr<Entry>& entry,
                                        std::span<const uint8_t> data, DSPunchType type,
                                        const DSPunchCipher* cipher) {
    Outgoing out;
    out.entry = entry;
    out.data = data;
    out.cipher = cipher;
    out.connected_at_start = entry->socket->IsConnected();
    out.header.type = type;
    out.header.transport_id = id_;
    std::unique_lock table(table_lock_);
    if (stop_) {
        return false;
    }
    outgoing_ = &out;
    StartChunk(out);
    while (out.state == Outgoing::State::kInFlight) {
        if (stop_ || out.entry->removed || out.unreachable) {
            out.state = Outgoing::State::kFailed;
            break;
        }
        out.sleeps_until = out.deadline;
        acknowledged_.wait_until(table, out.sleeps_until);
        out.sleeps_until = Clock::time_point::max();
        if (out.state != Outgoing::State::kInFlight || Clock::now() < out.deadline) {
            continue;
        }
        ++retransmissions_;
        BackOff();
        if (out.attempts == kMaxAttempts) {
            ++failures_;
            out.state = Outgoing::State::kFailed;
        } else {
            TransmitChunk(out);
        }
    }
    outgoing_ = nullptr;
    return out.state == Outgoing::State::kDone;
}

void DSPunchTransport::StartChunk(Outgoing& out) {
    ++built_;
    out.header.sequence = NextSequence();
    out.attempts = 0;
    if (!out.payloads.Holds(out.offset)) {
        out.payloads.Prepare(out.data, out.offset, out.cipher);
    }
    TransmitChunk(out);
}

void DSPunchTransport::TransmitChunk(Outgoing& out) {
    const Stamp stamp = StampNow(out.header);
    const Clock::time_point now = Clock::now();
    out.sent[static_cast<std::size_t>(out.attempts++)] = {stamp, now};
    out.deadline = now + std::chrono::microseconds(timeout_us_);
    // A chunk that did not go out is sent again once its acknowledgement is late.
    TransmitWire(out.payloads.Seal(out.header, out.offset, out.cipher),
                 out.entry->socket->PeerAddress());
}

void DSPunchTransport::Acknowledged(Outgoing& out, const Stamp& echoed) {
    const Clock::time_point now = Clock::now();
    for (int attempt = 0; attempt < out.attempts; ++attempt) {
        if (out.sent[static_cast<std::size_t>(attempt)].first == echoed) {
            LearnRoundTrip(now - out.sent[static_cast<std::size_t>(attempt)].second);
        }
    }
    out.offset += std::min(kPunchMaxPayload, out.data.size() - out.offset);
    if (out.connected_at_start && !out.entry->socket->IsConnected()) {
        out.state = Outgoing::State::kFailed;
    } else if (out.offset == out.data.size()) {
        out.state = Outgoing::State::kDone;
    } else {
        StartChunk(out);
        if (out.deadline >= out.sleeps_until) {
            return;
        }
    }
    acknowledged_.notify_all();
}

// The usual smoothed estimate (RFC 6298); a fresh measurement also ends any back-off.
void DSPunchTransport::LearnRoundTrip(Clock::duration sample) {
    const auto us = static_cast<uint32_t>(std::clamp<int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(sample).count(), 1, kMaxTimeoutUs));
    if (!rtt_measured_) {
        smoothed_rtt_us_ = us;
        rtt_deviation_us_ = us / 2;
        rtt_measured_ = true;
    } else {
        const uint32_t error =
            us > smoothed_rtt_us_ ? us - smoothed_rtt_us_ : smoothed_rtt_us_ - us;
        rtt_deviation_us_ = (3 * rtt_deviation_us_ + error) / 4;
        smoothed_rtt_us_ = (7 * smoothed_rtt_us_ + us) / 8;
    }
    timeout_us_ =
        std::clamp(smoothed_rtt_us_ + 4 * rtt_deviation_us_, kMinTimeoutUs, kMaxTimeoutUs);
}

void DSPunchTransport::BackOff() {
    timeout_us_ = std::min(2 * timeout_us_, kMaxTimeoutUs);
}

void DSPunchTransport::Run() {
    try {
        Serve();
    } catch (const std::exception& error) {
        // The transport stops receiving; its senders then fail for want of acknowledgements.
        ++failures_;
        LogLine(std::string("desktop-share transport thread ended: ") + error.what());
    }
}

void DSPunchTransport::Serve() {
    auto punch_deadline = Clock::now();
    auto wait_set = punch_deadline - kWaitSlack;
    while (!stop_) {
        const auto now = Clock::now();
        if (now >= punch_deadline) {
            PunchAll();
            punch_deadline += kPunchInterval;
        }
        // Each receive waits at most until the punch deadline. The wait is set again now and then
        // rather than before every datagram, so that a punch goes out at most kWaitSlack late.
        if (now - wait_set >= kWaitSlack || now >= punch_deadline) {
            SetReceiveWait(punch_deadline - now);
            wait_set = now;
        }
        ReceiveOne();
    }
}

void DSPunchTransport::SetReceiveWait(Clock::duration wait) {
    const auto us = std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(wait).count());
    const timeval limit{static_cast<time_t>(us / 1000000),
                        static_cast<suseconds_t>(us % 1000000)};
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        throw std::runtime_error("cannot bound the wait for datagrams");
    }
}

void DSPunchTransport::ReceiveOne() {
    std::array<uint8_t, kPunchMaxWire> buffer;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t length = recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    ++received_;
    if (length < 0) {
        // An error the system reports for the socket stands for the reports queued behind it,
        // which are read before they take up the room that datagrams need.
        ++failures_;
        ReadErrorReports();
        return;
    }
    if (static_cast<std::size_t>(length) > buffer.size() || from.sin_family != AF_INET) {
        return;
    }
    const std::shared_ptr<const DSPunchCipher> cipher = CurrentCipher();
    const std::optional<DSPunchDatagram> datagram = DecodePunchDatagram(
        std::span(buffer.data(), static_cast<std::size_t>(length)), cipher.get());
    if (datagram) {
        Dispatch(*datagram, DSInetAddress{from.sin_addr.s_addr, ntohs(from.sin_port)},
                 cipher.get());
    }
}

void DSPunchTransport::ReadErrorReports() {
    while (true) {
        sockaddr_in destination{};
        uint8_t quoted[64];
        iovec part{quoted, sizeof quoted};
        alignas(cmsghdr) uint8_t control[256];
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(socket_.get(), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            return;
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR) {
                continue;
            }
            sock_extended_err report;
            std::memcpy(&report, CMSG_DATA(header), sizeof report);
            if (report.ee_origin == SO_EE_ORIGIN_ICMP && report.ee_type == ICMP_DEST_UNREACH &&
                report.ee_code == ICMP_PORT_UNREACH) {
                PeerUnreachable(
                    DSInetAddress{destination.sin_addr.s_addr, ntohs(destination.sin_port)});
            }
        }
    }
}

void DSPunchTransport::PeerUnreachable(const DSInetAddress& peer) {
    std::lock_guard table(table_lock_);
    for (const auto& entry : table_) {
        if (entry->socket->PeerAddress() != peer || !entry->socket->IsConnected()) {
            continue;
        }
        entry->socket->MarkClosed();
        if (outgoing_ != nullptr && outgoing_->entry == entry) {
            outgoing_->unreachable = true;
            acknowledged_.notify_all();
        }
    }
}

void DSPunchTransport::Dispatch(const DSPunchDatagram& datagram, const DSInetAddress& source,
                                const DSPunchCipher* cipher) {
    const DSPunchHeader& header = datagram.header;
    // Under the table lock, so that no socket leaves the table (and is destroyed) while it is
    // being told something.
    std::lock_guard table(table_lock_);
    if (const std::shared_ptr<Entry> entry = FindByPeer(source, header.transport_id)) {
        Apply(*entry, datagram);
    }
    // Data and connect datagrams are acknowledged also when they match no connection, and
    // again when repeated. Only after they were applied: a sender whose send has returned
    // knows that its bytes wait in the peer's buffer.
    if (header.type == PUNCH_DATA || header.type == PUNCH_CONNECT) {
        DSPunchHeader ack = header;
        ack.type = PUNCH_ACK;
        ack.transport_id = id_;
        Transmit(ack, {}, cipher, source);
    }
}

void DSPunchTransport::Apply(Entry& entry, const DSPunchDatagram& datagram) {
    const DSPunchHeader& header = datagram.header;
    DSUdpSocket& socket = *entry.socket;
    switch (header.type) {
        case PUNCH_ACK:
            if (outgoing_ != nullptr && outgoing_->entry.get() == &entry &&
                outgoing_->state == Outgoing::State::kInFlight &&
                outgoing_->header.sequence == header.sequence) {
                Acknowledged(*outgoing_, {header.seconds, header.microseconds});
            }
            break;
        case PUNCH_DATA:
            // Retransmissions and late copies of chunks already delivered are dropped.
            if (!entry.last_delivered || Newer(header.sequence, *entry.last_delivered)) {
                entry.last_delivered = header.sequence;
                if (!socket.Deliver(datagram.payload)) {
                    socket.MarkClosed();
                }
            }
            break;
        case PUNCH_CLOSE:
            socket.MarkClosed();
            break;
        case PUNCH_CONNECT:
            if (listener_ != nullptr && !socket.IsConnected()) {
                socket.MarkConnected();
                entry.last_delivered = header.sequence;
                listener_->OnConnect(socket);
            }
            break;
        default:
            break;
    }
}

void DSPunchTransport::PunchAll() {
    const std::shared_ptr<const DSPunchCipher> cipher = CurrentCipher();
    std::lock_guard table(table_lock_);
    for (const auto& entry : table_) {
        ++built_;
        DSPunchHeader header;
        header.sequence = NextSequence();
        header.type = PUNCH_PUNCH;
        header.transport_id = id_;
        StampNow(header);
        if (!Transmit(header, kPunchText, cipher.get(), entry->socket->PeerAddress())) {
            entry->socket->MarkClosed();
        }
    }
}

}  // namespace torvex
