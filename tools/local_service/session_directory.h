#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    void Opened(int64_t account, const OpenedSession& opened);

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
    };

    // The session a row of the sessions query describes; nullopt when it cannot be relayed.
    static std::optional<Session> Read(const Statement& row);
    static std::optional<Session> Make(const std::string& natip, const std::string& natport,
                                       std::string_view nattype, std::string_view aid);
    // The account's session, or none.
    void Replace(int64_t account, std::optional<Session> session);
    void Forget(int64_t account);
    void Add(int64_t account, Session session);

    mutable std::mutex mutex_;
    std::map<int64_t, Session> sessions_;
    std::multimap<UdpEndpoint, int64_t> by_endpoint_;
    std::multimap<std::string, int64_t, std::less<>> by_address_;
};

// Whether the relays may forward for a session that registered this public address, signed in
// from that host: only for its own address, or between loopback addresses.
bool MayRelayFor(std::string_view public_address, std::string_view signed_in_from);

}  // namespace torvex::local_service
