#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/replay_window.h"

namespace torvex {

// The proof on a notice that the service sends a signed-in user itself, through its relay: what
// it tells of contact requests, and the end of a session signed in elsewhere. The datagram's
// source proves nothing, since anybody on the way can write the relay's address there; the proof
// is a code that only the service and that session can make, under the key the sign-in answer gave
// the session, which never travels anywhere else.
//
// The code is HMAC-SHA-256 under the key, cut to its first 16 bytes, over "torvex service notice
// 1", the kind of notice (the method and the request's From user in upper case for a document;
// "SHUTDOWN" for a shutdown), the time the service sent it and its number in the session, each
// followed by a line feed, then the notice itself. The stamp travels as
// "<Svc><T>time</T><Q>number</Q><M>32 upper-case hexadecimal digits</M></Svc>": as the last child
// of a document's root, which a reader of documents without stamps passes over, or right after
// the text of a shutdown. Times are milliseconds since 1970 on the service's clock; numbers rise
// from 1 in each session.

inline constexpr std::size_t kServiceKeyBytes = 32;
using ServiceKey = std::array<uint8_t, kServiceKeyBytes>;

struct ServiceStamp {
    int64_t sent_ms = 0;
    uint64_t number = 0;
};

// The key as the sign-in answer writes it, 64 hexadecimal digits in either case; none for another
// text.
std::optional<ServiceKey> ReadServiceKey(std::string_view hex);

// A document the service sends in from_user's name, with its stamp as the root's last child; a
// body that is not a document (it does not end in "</torvex>") comes back unchanged.
std::string StampServiceDocument(std::string_view document, std::string_view method,
                                 std::string_view from_user, const ServiceStamp& stamp,
                                 const ServiceKey& key);
// A shutdown text with its stamp after it.
std::string StampShutdown(std::string_view text, const ServiceStamp& stamp, const ServiceKey& key);

// Milliseconds since 1970 on this machine's clock.
int64_t WallClockMs();

// The receiving side: the session's key, how far the service's clock stands from ours, and the
// notices already taken (a copy sent again is refused). Any thread.
class ServiceNoticeCheck {
public:
    enum class Verdict {
        kUnstamped,  // no stamp: not the service's notice
        kHolds,      // the service's, fresh; its stamp is taken off
        kRefused,    // a stamp that does not hold, or a notice seen already or stale
    };

    // now: this machine's clock, in milliseconds since 1970.
    explicit ServiceNoticeCheck(std::function<int64_t()> now = WallClockMs);

    // The session's key as the sign-in answer gives it, with the service's time then (0 when it
    // gave none); a text that is no key leaves nothing to hold. Forgets the notices taken.
    void SetKey(std::string_view key_hex, int64_t service_now_ms);

    // A received body in from_user's name, sent with that method.
    Verdict TakeFromDocument(std::string& body, std::string_view method,
                             std::string_view from_user);
    // A received shutdown text, without the blanks that padded it.
    Verdict TakeFromShutdown(std::string& text);

private:
    // The stamp that ends text[0, end), judged for that kind; on kHolds it is cut out.
    Verdict Take(std::string& text, std::size_t end, std::string_view kind);

    const std::function<int64_t()> now_;
    mutable std::mutex mutex_;
    std::optional<ServiceKey> key_;
    int64_t clock_offset_ms_ = 0;
    ReplayWindow taken_;
};

}  // namespace torvex
