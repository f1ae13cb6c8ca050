#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/blowfish.h"
#include "foundation/q_lock.h"
#include "net/forwarding_header.h"
#include "net/isbc.h"
#include "platform/clock.h"

namespace torvex {

class CommandWorker;
class ServiceNoticeCheck;
class SipResolver;

// The key shared with the SIP relay server (and the media relay) that enciphers forwarding headers;
// the setting that carries it starts from this value.
inline constexpr std::string_view kDefaultRelayKey = "7C3A91E45D0B62F8";
// Where the SIP relay server takes forwarded datagrams.
inline constexpr int kSipRelayServerPort = 4100;
// The STUN port each forwarding header names.
inline constexpr uint32_t kForwardingStunPort = 3478;

// Where a route sends a peer's messages: the peer's public NAT address and port.
struct PeerRoute {
    std::string address;
    int32_t port = 0;
};

// The datagram hook of the peer user agent's transport. Every SIP datagram between users passes
// it: outgoing ones are enciphered with the receiver's key and sent straight to the peer or,
// wrapped in a forwarding header, through the SIP relay server; incoming ones are deciphered with
// the own key. The tables and keys are filled from other threads while the sending threads and
// the agent's thread use them; one lock guards them all. Each key's Blowfish schedule is made
// once, when the key is given, and kept for every datagram after.
class SipRelay : public ISBC {
public:
    // Answer ports live as long as the transaction of the NOTIFY that recorded them could, and
    // no more than this many are kept.
    static constexpr std::chrono::seconds kAnswerPortLifetime{32};
    static constexpr size_t kMaxAnswerPorts = 256;

    explicit SipRelay(platform::Clock& clock = platform::MonotonicClock());

    // The relay server's and the STUN server's settings: dotted addresses, or host names when a
    // resolver is given (looked up at once, on the calling thread); a ":port" after the STUN
    // host is dropped. A setting that gives no IPv4 address is logged and leaves that server
    // unknown: nothing is forwarded, and no shutdown is taken.
    void SetServers(const std::string& relay_setting, const std::string& stun_setting,
                    SipResolver* resolver = nullptr);
    // Receives CMD_END_SESSION when a shutdown datagram arrives; not owned, may be null.
    void SetCommandWorker(CommandWorker* worker);
    // Own and fallback keys take the first 16 characters of the text.
    void SetOwnKey(std::string_view key);
    void SetOwnLogin(const std::string& login);
    void SetFallbackKey(std::string_view key);
    // Keeps the first key given for a login.
    void SetPeerKey(const std::string& login, const std::string& key);
    // The setting that holds the relay server's key; kDefaultRelayKey until changed.
    void SetRelayKey(std::string_view key);
    // The session the service opened for us; a shutdown datagram counts only when it carries it.
    void SetSessionId(std::string_view session_id);
    // What judges the service's stamp on a shutdown; without one no shutdown counts.
    void SetServiceCheck(std::shared_ptr<ServiceNoticeCheck> check);

    // Replace any earlier entry for the login.
    void AddPunchPeer(const std::string& login, const std::string& address, int32_t port);
    void AddPortPeer(const std::string& login, const std::string& address, int32_t port);
    void AddRelayedPeer(const std::string& login, const std::string& address, int32_t port);
    void RemovePunchPeer(const std::string& login);
    void RemovePortPeer(const std::string& login);
    void RemoveRelayedPeer(const std::string& login);
    // From the port, punch and relayed tables.
    void RemoveAllRoutes(const std::string& login);
    // Keep an earlier entry for the login; these two tables only empty with the relay.
    void AddHfRoute(const std::string& login, const std::string& address, int32_t port);
    void AddAllowRoute(const std::string& login, const std::string& address, int32_t port);

    void RewriteOutgoing(std::string& text) override;
    // What the relay server sends (from its SIP relay port, or from its STUN port when it sends as
    // from STUN) carries its stamp in front: a forwarding header, under the relay key, naming where
    // the datagram truly came from. The stamp is taken off and its address becomes the source; a
    // datagram from there without one is dropped. A shutdown datagram counts only when the stamp
    // names the relay server itself, the service, the datagram names our session and the
    // service's own stamp on it holds under the session's key (service_notice.h): anybody on the
    // way can write the relay's address.
    bool FilterIncoming(char* buffer, int32_t& length, std::string& source_address,
                        int& source_port) override;
    // Always true: on this stack the transport never sends plain text.
    bool SendOutgoing(std::string& text, int socket, const std::string& address, int port) override;

    // The text padded with spaces to whole 8-byte blocks and enciphered (Blowfish-CBC, all-zero
    // chain block) with the 16-character key.
    static std::string EncipherMessage(const std::string& text, std::string_view key);
    // The same with a cipher keyed already, into `datagram` (its earlier content replaced).
    static void EncipherMessage(std::string_view text, const Blowfish& cipher,
                                std::string& datagram);

    // The key peers encipher for a user: the first and last eight characters of its account id,
    // upper-cased. Throws std::out_of_range for an account id shorter than eight characters.
    static std::string UserKey(const std::string& account_id);

    // The text that tells a copy to end its session: "SHUTDOWN", the upper-case account id,
    // "G4bK", then the id of the session that is to end (left empty by a sender that does not know
    // it, which no copy then believes).
    static std::string ShutdownText(const std::string& account_id, const std::string& session_id);

    // The user between "sip:" and "@" after the tag ("To:" or "From:"); nullopt when one is
    // missing.
    static std::optional<std::string> ExtractUser(const std::string& text, std::string_view tag);

private:
    using RouteTable = std::map<std::string, PeerRoute>;
    // The routes in the order they are tried.
    enum class RouteKind { kRelayed, kHf, kAllow, kAnswerPort, kPunch, kPort, kStack };
    // Where one outgoing datagram goes: through the relay server for the peer, or straight to it.
    struct Route {
        RouteKind kind;
        bool forwarded;
        PeerRoute target;
    };

    using Cipher = std::shared_ptr<const Blowfish>;
    // The users an outgoing text names after "To:" and "From:", upper-cased as the tables hold
    // them (and To as written, to tell our own answers): read once for both the route and the key.
    struct Parties {
        std::optional<std::string> to;
        std::optional<std::string> upper_to;
        std::optional<std::string> upper_from;
    };

    static Parties PartiesOf(const std::string& text);
    Route ChooseRoute(const std::string& text, const Parties& parties, const std::string& address,
                      int port);
    Cipher ChooseCipher(const Parties& parties) const;
    void RecordNotifyPort(std::string_view text, int port);
    // The login whose routes a presence or delete notification of someone gone offline drops.
    static std::optional<std::string> RoutesToDrop(const std::string& text);
    std::string ForwardingHeader(const PeerRoute& peer) const;

    mutable qLock lock_;
    std::string relay_host_;
    std::string stun_host_;
    // Null until the sign-in answer has given us our key.
    Cipher own_cipher_;
    Cipher fallback_cipher_;
    Cipher relay_cipher_;
    std::string session_id_;
    std::shared_ptr<ServiceNoticeCheck> service_check_;
    std::string own_login_;
    std::map<std::string, Cipher> keys_;
    RouteTable punch_;
    RouteTable port_;
    RouteTable relayed_;
    RouteTable hf_;
    RouteTable allow_;
    struct AnswerPort {
        int32_t port;
        platform::Clock::TimePoint expires;
    };
    // Drops the expired answer ports, and the oldest while the table is full.
    void TrimAnswerPorts(platform::Clock::TimePoint now);

    platform::Clock& clock_;
    std::map<std::string, AnswerPort> answer_ports_;
    CommandWorker* worker_ = nullptr;
};

}  // namespace torvex
