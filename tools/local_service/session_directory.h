#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/local_service/database.h"

namespace torvex::local_service {

// An IPv4 address and port, as the relays see them.
struct UdpEndpoint {
    std::string address;  // dotted
    uint16_t port = 0;

    auto operator<=>(const UdpEndpoint&) const = default;
};

// The relays' view of who is signed in: the public SIP endpoint each session registered at
// sign-in (when that sign-in came from the same public address, or both are loopback), its NAT
// type and the key its peers encipher with. The web side refreshes an account after each sign-in
// and sign-out; the relay thread reads.
class SessionDirectory {
public:
    // Every session in the database, replacing what was known.
    void Load(Database& db);
    // One account's session read again; none after a sign-out.
    void Refresh(Database& db, int64_t account);
    // What a sign-in has just written of its session, taken as written rather than read back.
    struct OpenedSession {
        const std::string& natip;
        const std::string& natport;
        std::string_view nattype;
        std::string_view aid;
        // Its sign-in came from its public address (see MayRelayFor).
        bool relay_allowed = false;
    };
    // Takes effect unless a change of the account's session of a later turn already has.
    void Opened(int64_t account, uint64_t turn, const OpenedSession& opened);
    // A change's place among all the changes of sessions, taken right after its commit while it
    // still holds the writers' lock: what is told afterwards, from whichever thread comes first,
    // takes effect in the order it was written. Load and Refresh take theirs before they read.
    uint64_t NextTurn() { return ++turns_taken_; }

    // The registered endpoint a datagram from this source speaks for: the very endpoint, or the
    // public address of the one session behind a symmetric NAT there (which maps each destination
    // to a port of its own). Nullopt for a source no session registered.
    std::optional<UdpEndpoint> SenderAt(const UdpEndpoint& source) const;
    // The keys of the sessions registered at exactly this endpoint; empty when none is.
    std::vector<std::string> KeysAt(const UdpEndpoint& endpoint) const;
    // True when a session registered this address, on whatever port.
    bool IsUsersAddress(std::string_view address) const;

private:
    struct Session {
        UdpEndpoint endpoint;
        bool symmetric = false;
        std::string key;

        bool operator==(const Session&) const = default;
    };

    // The session a row of the sessions query describes; nullopt when it cannot be relayed.
    static std::optional<Session> Read(const Statement& row);
    static std::optional<Session> Make(const std::string& natip, const std::string& natport,
                                       std::string_view nattype, std::string_view aid);
    // The account's session, or none, unless a change of a later turn came first.
    void Replace(int64_t account, uint64_t turn, std::optional<Session> session);
    void Forget(int64_t account);
    void Add(int64_t account, Session session);

    // The accounts at one key, as (key, account) entries: an account's entry is found and
    // removed in logarithmic time however many share its key (the tests and the benchmark sign
    // everybody in from one address).
    template <typename Key>
    using Index = std::set<std::pair<Key, int64_t>>;

    std::atomic<uint64_t> turns_taken_{0};
    mutable std::mutex mutex_;
    // The turn of the last change that took effect, by account, and that of the last Load, which
    // stands for every account it read. Found by hash: each sign-in looks its account up in both,
    // which a tree of every account would walk node by node through memory no cache holds.
    std::unordered_map<int64_t, uint64_t> turns_;
    uint64_t loaded_turn_ = 0;
    std::unordered_map<int64_t, Session> sessions_;
    Index<UdpEndpoint> by_endpoint_;
    Index<std::string> by_address_;
    // Only the sessions behind a symmetric NAT, which SenderAt looks for.
    Index<std::string> symmetric_by_address_;
};

// Whether the relays may forward for a session that registered this public address, signed in
// from that host: only for its own address, or between loopback addresses.
bool MayRelayFor(std::string_view public_address, std::string_view signed_in_from);

}  // namespace torvex::local_service
