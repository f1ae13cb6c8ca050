#include "net/sip_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "commands/command_worker.h"
#include "commands/end_session_command.h"
#include "foundation/blowfish.h"
#include "foundation/text_helpers.h"
#include "net/forwarding_header.h"
#include "net/service_notice.h"
#include "net/sip_resolver.h"
#include "platform/log.h"

namespace torvex {

namespace {

using KeyMaterial = std::array<char, 16>;

constexpr int kServerLookupMs = 5000;

// Every key is 16 bytes of key material; a shorter text is filled up with zero bytes.
KeyMaterial KeyOf(std::string_view key) {
    KeyMaterial material{};
    std::copy_n(key.begin(), std::min(key.size(), material.size()), material.begin());
    return material;
}

// A cipher keyed with the key's material.
std::shared_ptr<const Blowfish> CipherOf(std::string_view key) {
    const KeyMaterial material = KeyOf(key);
    return std::make_shared<const Blowfish>(material.data(), material.size());
}

bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Where `what` starts in the text and where it ends, from `from` on, as if the text had no line
// breaks: the text's CR and LF bytes are passed over inside a match too. Nullopt when it is not
// there.
std::optional<std::pair<size_t, size_t>> FindPastBreaks(std::string_view text,
                                                        std::string_view what, size_t from) {
    // A match starts with what's first character, which is no line break: the library finds
    // each place it stands far faster than a walk compares every byte.
    for (size_t start = text.find(what.front(), from); start != std::string_view::npos;
         start = text.find(what.front(), start + 1)) {
        size_t at = start;
        size_t matched = 0;
        while (matched < what.size() && at < text.size()) {
            if (IsLineBreak(text[at])) {
                ++at;
            } else if (text[at] == what[matched]) {
                ++at;
                ++matched;
            } else {
                break;
            }
        }
        if (matched == what.size()) {
            return std::pair{start, at};
        }
    }
    return std::nullopt;
}

// The Call-ID as the text between "Call-ID: " and the next "CSeq: ", line breaks removed: the
// stack writes CSeq right after Call-ID.
std::optional<std::string> CallIdOf(std::string_view text) {
    const auto label = FindPastBreaks(text, "Call-ID: ", 0);
    if (!label) {
        return std::nullopt;
    }
    const auto next = FindPastBreaks(text, "CSeq: ", label->second);
    if (!next) {
        return std::nullopt;
    }
    std::string call_id;
    for (char c : text.substr(label->second, next->first - label->second)) {
        if (!IsLineBreak(c)) {
            call_id += c;
        }
    }
    return call_id;
}

void SendDatagram(int socket, const std::string& bytes, const std::string& address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return;
    }
    // A lost datagram is the peer's retransmission to make up for; nothing to report here.
    sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
           sizeof(target));
}

std::optional<PeerRoute> Find(const std::map<std::string, PeerRoute>& table,
                              const std::optional<std::string>& upper_login) {
    if (!upper_login) {
        return std::nullopt;
    }
    auto found = table.find(*upper_login);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The server's dotted IPv4 address, or empty (and logged) when the setting gives none.
std::string ServerAddress(const char* what, const std::string& host, SipResolver* resolver) {
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        return host;
    }
    std::string address;
    if (resolver != nullptr && !host.empty()) {
        address = resolver->LookupNow(host, kServerLookupMs);
    }
    if (address.empty()) {
        LogLine(std::string("SIP relay: the ") + what + " server setting \"" + host +
                "\" gives no IPv4 address");
    }
    return address;
}

// What goes to a user through its allow route: the contact requests, their answers and
// withdrawals, and the word that it is no longer a contact.
constexpr std::string_view kAllowTags[] = {"<NotifyAddContact>", "<NotifyAllow>", "<NotifyDeny>",
                                           "<NotifyDeleteContact>", "<NotifyCancelPendingContact>"};

}  // namespace

SipRelay::SipRelay(platform::Clock& clock)
    : fallback_cipher_(CipherOf({})),
      relay_cipher_(std::make_shared<const Blowfish>(ForwardingCipher(kDefaultRelayKey))),
      clock_(clock) {}

void SipRelay::SetServers(const std::string& relay_setting, const std::string& stun_setting,
                          SipResolver* resolver) {
    std::string relay = ServerAddress("relay", relay_setting, resolver);
    std::string stun =
        ServerAddress("STUN", stun_setting.substr(0, stun_setting.find(':')), resolver);
    std::lock_guard lock(lock_);
    relay_host_ = std::move(relay);
    stun_host_ = std::move(stun);
}

void SipRelay::SetCommandWorker(CommandWorker* worker) {
    std::lock_guard lock(lock_);
    worker_ = worker;
}

void SipRelay::SetOwnKey(std::string_view key) {
    // A key that is empty (or starts with a zero byte) reads nothing.
    Cipher cipher = key.empty() || key.front() == '\0' ? nullptr : CipherOf(key);
    std::lock_guard lock(lock_);
    own_cipher_ = std::move(cipher);
}

void SipRelay::SetOwnLogin(const std::string& login) {
    std::lock_guard lock(lock_);
    own_login_ = login;
}

void SipRelay::SetFallbackKey(std::string_view key) {
    Cipher cipher = CipherOf(key);
    std::lock_guard lock(lock_);
    fallback_cipher_ = std::move(cipher);
}

void SipRelay::SetPeerKey(const std::string& login, const std::string& key) {
    {
        std::lock_guard lock(lock_);
        if (keys_.contains(login)) {
            return;
        }
    }
    Cipher cipher = CipherOf(key);
    std::lock_guard lock(lock_);
    keys_.emplace(login, std::move(cipher));
}

void SipRelay::SetRelayKey(std::string_view key) {
    auto cipher = std::make_shared<const Blowfish>(ForwardingCipher(key));
    std::lock_guard lock(lock_);
    relay_cipher_ = std::move(cipher);
}

void SipRelay::SetSessionId(std::string_view session_id) {
    std::lock_guard lock(lock_);
    session_id_ = session_id;
}

void SipRelay::SetServiceCheck(std::shared_ptr<ServiceNoticeCheck> check) {
    std::lock_guard lock(lock_);
    service_check_ = std::move(check);
}

void SipRelay::AddPunchPeer(const std::string& login, const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    punch_.insert_or_assign(login, PeerRoute{address, port});
}

void SipRelay::AddPortPeer(const std::string& login, const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    port_.insert_or_assign(login, PeerRoute{address, port});
}

void SipRelay::AddRelayedPeer(const std::string& login, const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    relayed_.insert_or_assign(login, PeerRoute{address, port});
}

void SipRelay::RemovePunchPeer(const std::string& login) {
    std::lock_guard lock(lock_);
    punch_.erase(login);
}

void SipRelay::RemovePortPeer(const std::string& login) {
    std::lock_guard lock(lock_);
    port_.erase(login);
}

void SipRelay::RemoveRelayedPeer(const std::string& login) {
    std::lock_guard lock(lock_);
    relayed_.erase(login);
}

void SipRelay::RemoveAllRoutes(const std::string& login) {
    std::lock_guard lock(lock_);
    port_.erase(login);
    punch_.erase(login);
    relayed_.erase(login);
}

void SipRelay::AddHfRoute(const std::string& login, const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    hf_.emplace(login, PeerRoute{address, port});
}

void SipRelay::AddAllowRoute(const std::string& login, const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    allow_.emplace(login, PeerRoute{address, port});
}

void SipRelay::RewriteOutgoing(std::string& /*text*/) {}

bool SipRelay::FilterIncoming(char* buffer, int32_t& length, std::string& source_address,
                              int& source_port) {
    Cipher own;
    Cipher relay_cipher;
    std::string relay_host;
    {
        std::lock_guard lock(lock_);
        // Until the sign-in answer has given us our key, nothing sent to us can be read.
        if (!own_cipher_) {
            return false;
        }
        own = own_cipher_;
        relay_cipher = relay_cipher_;
        relay_host = relay_host_;
    }
    if (length <= 0 || length % 8 != 0) {
        return false;
    }
    const bool from_relay = !relay_host.empty() && source_address == relay_host &&
                            (source_port == kSipRelayServerPort ||
                             source_port == static_cast<int>(kForwardingStunPort));
    if (from_relay) {
        const auto stamp =
            DecodeForwardingHeader({buffer, static_cast<size_t>(length)}, *relay_cipher);
        if (!stamp || stamp->stun_port != kForwardingStunPort ||
            length <= static_cast<int32_t>(kForwardingHeaderSize)) {
            return false;
        }
        length -= static_cast<int32_t>(kForwardingHeaderSize);
        std::memmove(buffer, buffer + kForwardingHeaderSize, static_cast<size_t>(length));
        source_address = stamp->peer_address;
        source_port = static_cast<int>(stamp->peer_port);
    }
    own->Decrypt(buffer, static_cast<size_t>(length), CIPHER_MODE_CBC);
    // The sender's padding spaces stay at the end of the text.
    const std::string_view text(buffer, strnlen(buffer, static_cast<size_t>(length)));

    if (StartsWith(text, "SHUTDOWN")) {
        // Anyone who knows our key could send one; only the service may end the session, and only
        // this one.
        const bool from_service =
            from_relay && source_address == relay_host && source_port == kSipRelayServerPort;
        std::string sent(text);
        while (sent.ends_with(' ')) {
            sent.pop_back();
        }
        CommandWorker* worker;
        std::string session_id;
        std::shared_ptr<ServiceNoticeCheck> check;
        {
            std::lock_guard lock(lock_);
            worker = worker_;
            session_id = session_id_;
            check = service_check_;
        }
        if (worker != nullptr && from_service && check != nullptr && !session_id.empty() &&
            check->TakeFromShutdown(sent) == ServiceNoticeCheck::Verdict::kHolds &&
            sent.ends_with("G4bK" + session_id)) {
            worker->Post(std::make_unique<EndSessionCommand>(2, sent));
        }
        return false;
    }
    if (StartsWith(text, "NOTIFY ")) {
        std::string digits = Format("%05d", source_port);
        size_t at = text.find("<XPort>XXXXX</XPort>");
        if (at != std::string::npos) {
            std::memcpy(buffer + at + 7, digits.data(), 5);
            RecordNotifyPort(text, source_port);
        }
        at = text.find("<YPort>XXXXX</YPort>");
        if (at != std::string::npos) {
            std::memcpy(buffer + at + 7, digits.data(), 5);
        }
    }
    return true;
}

bool SipRelay::SendOutgoing(std::string& text, int socket, const std::string& address, int port) {
    std::optional<std::string> drop = RoutesToDrop(text);
    const Parties parties = PartiesOf(text);
    Route route;
    Cipher cipher;
    std::string header;
    std::string relay_host;
    {
        std::lock_guard lock(lock_);
        route = ChooseRoute(text, parties, address, port);
        cipher = ChooseCipher(parties);
        if (route.forwarded) {
            header = ForwardingHeader(route.target);
            relay_host = relay_host_;
        }
    }

    // Each sending thread enciphers into a buffer of its own, kept for its next datagram.
    thread_local std::string datagram;
    EncipherMessage(text, *cipher, datagram);
    if (route.forwarded) {
        // Without a usable relay server the datagram has nowhere to go.
        SendDatagram(socket, header + datagram, relay_host, kSipRelayServerPort);
    } else {
        SendDatagram(socket, datagram, route.target.address, route.target.port);
    }

    if (drop && route.kind != RouteKind::kHf && route.kind != RouteKind::kAllow) {
        RemoveAllRoutes(ToUpper(*drop));
    }
    return true;
}

std::string SipRelay::EncipherMessage(const std::string& text, std::string_view key) {
    std::string datagram;
    if (!text.empty()) {
        EncipherMessage(text, *CipherOf(key), datagram);
    }
    return datagram;
}

void SipRelay::EncipherMessage(std::string_view text, const Blowfish& cipher,
                               std::string& datagram) {
    datagram.assign(text);
    if (datagram.size() % 8 != 0) {
        datagram.append(8 - datagram.size() % 8, ' ');
    }
    if (!datagram.empty()) {
        cipher.Encrypt(datagram.data(), datagram.size(), CIPHER_MODE_CBC);
    }
}

std::string SipRelay::UserKey(const std::string& account_id) {
    if (account_id.size() < 8) {
        throw std::out_of_range("account id shorter than eight characters");
    }
    return ToUpper(account_id.substr(0, 8) + account_id.substr(account_id.size() - 8));
}

std::string SipRelay::ShutdownText(const std::string& account_id, const std::string& session_id) {
    return "SHUTDOWN" + ToUpper(account_id) + "G4bK" + session_id;
}

std::optional<std::string> SipRelay::ExtractUser(const std::string& text, std::string_view tag) {
    size_t at = text.find(tag);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    size_t start = text.find("sip:", at);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    start += 4;
    size_t end = text.find('@', start);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text.substr(start, end - start);
}

SipRelay::Parties SipRelay::PartiesOf(const std::string& text) {
    const auto upper = [](const std::optional<std::string>& user) {
        return user ? std::optional<std::string>(ToUpper(*user)) : std::nullopt;
    };
    Parties parties{ExtractUser(text, "To:"), std::nullopt, upper(ExtractUser(text, "From:"))};
    parties.upper_to = upper(parties.to);
    return parties;
}

SipRelay::Route SipRelay::ChooseRoute(const std::string& text, const Parties& parties,
                                      const std::string& address, int port) {
    bool answer = StartsWith(text, "SIP/2.0");
    bool notify = StartsWith(text, "NOTIFY");
    // The other party: the receiver of a request, the sender of the request we answer.
    const std::optional<std::string>& other = answer ? parties.upper_from : parties.upper_to;
    const std::optional<std::string>& to = parties.upper_to;

    if (auto entry = Find(relayed_, other)) {
        return {RouteKind::kRelayed, true, *entry};
    }
    if (auto entry = Find(hf_, to); entry && notify && Contains(text, "<NotifyHF>")) {
        return {RouteKind::kHf, true, *entry};
    }
    if (auto entry = Find(allow_, to); entry && notify) {
        for (std::string_view tag : kAllowTags) {
            if (Contains(text, tag)) {
                return {RouteKind::kAllow, true, *entry};
            }
        }
    }
    // Most texts find no answer port kept: their Call-ID is not read.
    if (std::optional<std::string> call_id =
            answer_ports_.empty() ? std::nullopt : CallIdOf(text)) {
        TrimAnswerPorts(clock_.Now());
        auto found = answer_ports_.find(*call_id);
        if (found != answer_ports_.end()) {
            Route route{RouteKind::kAnswerPort, false, {address, found->second.port}};
            answer_ports_.erase(found);
            return route;
        }
    }
    if (auto entry = Find(punch_, to); entry && notify && Contains(text, "<NotifySignIn>")) {
        return {RouteKind::kPunch, true, *entry};
    }
    if (auto entry = Find(port_, other)) {
        return {RouteKind::kPort, false, *entry};
    }

    Route route{RouteKind::kStack, false, {address, port}};
    size_t from = answer ? text.find("From:") : std::string::npos;
    if (from != std::string::npos) {
        // Our answer goes back to the port the requester wrote into its From header, on the
        // address the request came from: a From header naming another host would aim our answer
        // at whomever the requester likes.
        size_t line_end = std::min(text.find("\r\n", from), text.size());
        size_t at = text.find('@', from);
        size_t close = at < line_end ? text.find('>', at) : std::string::npos;
        if (close < line_end) {
            std::string host_port = text.substr(at + 1, close - at - 1);
            size_t colon = host_port.find(':');
            if (colon != std::string::npos && host_port.compare(0, colon, address) == 0) {
                route.target = {address,
                                static_cast<int32_t>(std::atoi(host_port.c_str() + colon + 1))};
            }
        }
    }
    return route;
}

SipRelay::Cipher SipRelay::ChooseCipher(const Parties& parties) const {
    // Our own answer to a peer names us in To; the peer is in From.
    const std::optional<std::string>& user =
        parties.to && *parties.to == own_login_ ? parties.upper_from : parties.upper_to;
    if (user) {
        auto found = keys_.find(*user);
        if (found != keys_.end()) {
            return found->second;
        }
    }
    return fallback_cipher_;
}

void SipRelay::RecordNotifyPort(std::string_view text, int port) {
    std::optional<std::string> call_id = CallIdOf(text);
    if (!call_id) {
        return;
    }
    std::lock_guard lock(lock_);
    const platform::Clock::TimePoint now = clock_.Now();
    TrimAnswerPorts(now);
    if (answer_ports_.size() >= kMaxAnswerPorts) {
        auto oldest = std::min_element(
            answer_ports_.begin(), answer_ports_.end(),
            [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
        answer_ports_.erase(oldest);
    }
    answer_ports_.emplace(*call_id, AnswerPort{port, now + kAnswerPortLifetime});
}

void SipRelay::TrimAnswerPorts(platform::Clock::TimePoint now) {
    std::erase_if(answer_ports_, [now](const auto& entry) { return entry.second.expires <= now; });
}

std::optional<std::string> SipRelay::RoutesToDrop(const std::string& text) {
    if (!StartsWith(text, "NOTIFY ") ||
        (!Contains(text, "<NotifyChangePresence>") && !Contains(text, "<NotifyDeleteContact>"))) {
        return std::nullopt;
    }
    size_t who = text.find("<Who>");
    size_t who_end = who == std::string::npos ? who : text.find("</Who>", who + 5);
    size_t presence = text.find("<P>");
    size_t presence_end =
        presence == std::string::npos ? presence : text.find("</P>", presence + 3);
    if (who_end == std::string::npos || presence_end == std::string::npos ||
        text.compare(presence + 3, presence_end - presence - 3, "0") != 0) {
        return std::nullopt;
    }
    return text.substr(who + 5, who_end - who - 5);
}

std::string SipRelay::ForwardingHeader(const PeerRoute& peer) const {
    return EncodeForwardingHeader(
        {stun_host_, kForwardingStunPort, peer.address, static_cast<uint32_t>(peer.port)},
        *relay_cipher_);
}

}  // namespace torvex
