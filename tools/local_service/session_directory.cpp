#include "tools/local_service/session_directory.h"

#include <arpa/inet.h>

#include "net/sip_relay.h"
#include "net/stun_client.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/service.h"

namespace torvex::local_service {
namespace {

constexpr std::string_view kSessionColumns =
    "SELECT s.account, s.natip, s.natport, s.nattype, a.aid FROM sessions s JOIN accounts a ON "
    "a.id = s.account WHERE s.relay_allowed = 1";
const std::string kSessionOfAccount = std::string(kSessionColumns) + " AND s.account = ?";

bool IsDottedAddress(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// A port as the sign-in gave it: 1 to 65535 in decimal digits; 0 otherwise.
uint16_t PortOf(const std::string& text) {
    if (!IsDecimal(text, 5)) {
        return 0;
    }
    const int port = std::stoi(text);
    return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

bool MayRelayFor(std::string_view public_address, std::string_view signed_in_from) {
    return public_address == signed_in_from ||
           (IsLoopback(public_address) && IsLoopback(signed_in_from));
}

void SessionDirectory::Load(Database& db) {
    Statement rows = db.Prepare(kSessionColumns);
    std::lock_guard lock(mutex_);
    sessions_.clear();
    by_endpoint_.clear();
    by_address_.clear();
    while (rows.Step()) {
        if (std::optional<Session> session = Read(rows)) {
            Add(rows.Int(0), std::move(*session));
        }
    }
}

void SessionDirectory::Refresh(Database& db, int64_t account) {
    Statement row = db.Prepare(kSessionOfAccount);
    row.Bind(1, account);
    Replace(account, row.Step() ? Read(row) : std::nullopt);
}

void SessionDirectory::Opened(int64_t account, const OpenedSession& opened) {
    Replace(account, opened.relay_allowed
                         ? Make(opened.natip, opened.natport, opened.nattype, opened.aid)
                         : std::nullopt);
}

void SessionDirectory::Replace(int64_t account, std::optional<Session> session) {
    std::lock_guard lock(mutex_);
    Forget(account);
    if (session) {
        Add(account, std::move(*session));
    }
}

std::optional<UdpEndpoint> SessionDirectory::SenderAt(const UdpEndpoint& source) const {
    std::lock_guard lock(mutex_);
    if (by_endpoint_.contains(source)) {
        return source;
    }
    std::optional<UdpEndpoint> behind_symmetric_nat;
    const auto [first, last] = by_address_.equal_range(source.address);
    for (auto it = first; it != last; ++it) {
        const Session& session = sessions_.at(it->second);
        if (!session.symmetric) {
            continue;
        }
        // Two such sessions behind one address cannot be told apart: neither is believed.
        if (behind_symmetric_nat) {
            return std::nullopt;
        }
        behind_symmetric_nat = session.endpoint;
    }
    return behind_symmetric_nat;
}

std::vector<std::string> SessionDirectory::KeysAt(const UdpEndpoint& endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    const auto [first, last] = by_endpoint_.equal_range(endpoint);
    for (auto it = first; it != last; ++it) {
        keys.push_back(sessions_.at(it->second).key);
    }
    return keys;
}

bool SessionDirectory::IsUsersAddress(std::string_view address) const {
    std::lock_guard lock(mutex_);
    return by_address_.contains(address);
}

std::optional<SessionDirectory::Session> SessionDirectory::Read(const Statement& row) {
    return Make(row.Text(1), row.Text(2), row.View(3), row.View(4));
}

std::optional<SessionDirectory::Session> SessionDirectory::Make(const std::string& natip,
                                                                const std::string& natport,
                                                                std::string_view nattype,
                                                                std::string_view aid) {
    const UdpEndpoint endpoint{natip, PortOf(natport)};
    // An account id too short to key anybody: nobody could reach that session anyway.
    if (endpoint.port == 0 || !IsDottedAddress(endpoint.address) || aid.size() < 8) {
        return std::nullopt;
    }
    return Session{endpoint, nattype == std::to_string(NAT_SYMMETRIC),
                   SipRelay::UserKey(std::string(aid))};
}

void SessionDirectory::Forget(int64_t account) {
    const auto found = sessions_.find(account);
    if (found == sessions_.end()) {
        return;
    }
    const UdpEndpoint& endpoint = found->second.endpoint;
    const auto [first, last] = by_endpoint_.equal_range(endpoint);
    for (auto it = first; it != last; ++it) {
        if (it->second == account) {
            by_endpoint_.erase(it);
            break;
        }
    }
    const auto [from, to] = by_address_.equal_range(endpoint.address);
    for (auto it = from; it != to; ++it) {
        if (it->second == account) {
            by_address_.erase(it);
            break;
        }
    }
    sessions_.erase(found);
}

void SessionDirectory::Add(int64_t account, Session session) {
    by_endpoint_.emplace(session.endpoint, account);
    by_address_.emplace(session.endpoint.address, account);
    sessions_.emplace(account, std::move(session));
}

}  // namespace torvex::local_service
