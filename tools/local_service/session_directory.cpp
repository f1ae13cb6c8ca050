#include "tools/local_service/session_directory.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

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

// The first entry of the key in an index of (key, account) entries; the index's end when none.
template <typename Key>
auto FirstAt(const std::set<std::pair<Key, int64_t>>& index, const Key& key) {
    const auto first = index.lower_bound({key, std::numeric_limits<int64_t>::min()});
    return first != index.end() && first->first == key ? first : index.end();
}

}  // namespace

bool MayRelayFor(std::string_view public_address, std::string_view signed_in_from) {
    return public_address == signed_in_from ||
           (IsLoopback(public_address) && IsLoopback(signed_in_from));
}

void SessionDirectory::Load(Database& db) {
    const uint64_t turn = NextTurn();
    Statement rows = db.Prepare(kSessionColumns);
    std::lock_guard lock(mutex_);
    turns_.clear();
    loaded_turn_ = turn;
    sessions_.clear();
    by_endpoint_.clear();
    by_address_.clear();
    symmetric_by_address_.clear();
    while (rows.Step()) {
        if (std::optional<Session> session = Read(rows)) {
            Add(rows.Int(0), std::move(*session));
        }
    }
}

void SessionDirectory::Refresh(Database& db, int64_t account) {
    const uint64_t turn = NextTurn();
    Statement row = db.Prepare(kSessionOfAccount);
    row.Bind(1, account);
    Replace(account, turn, row.Step() ? Read(row) : std::nullopt);
}

void SessionDirectory::Opened(int64_t account, uint64_t turn, const OpenedSession& opened) {
    Replace(account, turn,
            opened.relay_allowed ? Make(opened.natip, opened.natport, opened.nattype, opened.aid)
                                 : std::nullopt);
}

void SessionDirectory::Replace(int64_t account, uint64_t turn, std::optional<Session> session) {
    std::lock_guard lock(mutex_);
    uint64_t& last = turns_[account];
    if (turn < std::max(last, loaded_turn_)) {
        return;
    }
    last = turn;
    // A session registered again as it was, as a copy signing in anew from where it was, leaves
    // the indexes as they are.
    if (const auto found = sessions_.find(account);
        session && found != sessions_.end() && found->second == *session) {
        return;
    }
    Forget(account);
    if (session) {
        Add(account, std::move(*session));
    }
}

std::optional<UdpEndpoint> SessionDirectory::SenderAt(const UdpEndpoint& source) const {
    std::lock_guard lock(mutex_);
    if (FirstAt(by_endpoint_, source) != by_endpoint_.end()) {
        return source;
    }
    const auto behind_symmetric_nat = FirstAt(symmetric_by_address_, source.address);
    if (behind_symmetric_nat == symmetric_by_address_.end()) {
        return std::nullopt;
    }
    // Two such sessions behind one address cannot be told apart: neither is believed.
    const auto next = std::next(behind_symmetric_nat);
    if (next != symmetric_by_address_.end() && next->first == source.address) {
        return std::nullopt;
    }
    return sessions_.at(behind_symmetric_nat->second).endpoint;
}

std::vector<std::string> SessionDirectory::KeysAt(const UdpEndpoint& endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (auto it = FirstAt(by_endpoint_, endpoint);
         it != by_endpoint_.end() && it->first == endpoint; ++it) {
        keys.push_back(sessions_.at(it->second).key);
    }
    return keys;
}

bool SessionDirectory::IsUsersAddress(std::string_view address) const {
    std::lock_guard lock(mutex_);
    return FirstAt(by_address_, std::string(address)) != by_address_.end();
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
    const Session& session = found->second;
    by_endpoint_.erase({session.endpoint, account});
    by_address_.erase({session.endpoint.address, account});
    symmetric_by_address_.erase({session.endpoint.address, account});
    sessions_.erase(found);
}

void SessionDirectory::Add(int64_t account, Session session) {
    by_endpoint_.emplace(session.endpoint, account);
    by_address_.emplace(session.endpoint.address, account);
    if (session.symmetric) {
        symmetric_by_address_.emplace(session.endpoint.address, account);
    }
    sessions_.emplace(account, std::move(session));
}

}  // namespace torvex::local_service
