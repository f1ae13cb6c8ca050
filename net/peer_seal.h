#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvex {

// The proof of its sender that a document between two users carries: a code under the key the
// service gives both of them for their pair, so that nobody else can make it, not even who knows
// the receiver's account id and so its cipher key. The code is HMAC-SHA-256, cut to its first 16
// bytes, over "torvex seal 2", the request's method, the sender's and the receiver's logins
// (upper case), the request's Call-ID and the seal's stamp (its time, run and number, in
// decimal), each followed by a line feed, then the document. The five characters of an "<XPort>"
// or "<YPort>" element count as "XXXXX" when they are "XXXXX" or the port the receiving relay saw
// the request come from, in five digits, since that relay writes it in the placeholder; any other
// five are covered as they are, so nobody can change an announced port on the way.
//
// The seal travels as the last child of the document's root, which a reader of documents without
// seals passes over:
//   <Seal><T>time</T><R>run</R><Q>number</Q><M>32 upper-case hexadecimal digits</M></Seal>
// The stamp lets the receiver refuse a document caught on the way and sent again (see
// SealFreshness in net/seal_freshness.h).

inline constexpr std::size_t kPairKeyBytes = 32;
using PairKey = std::array<uint8_t, kPairKeyBytes>;

// What a seal binds the document to.
struct SealedRequest {
    std::string_view method;  // "MESSAGE" or "NOTIFY"
    std::string_view from;    // the sender's login
    std::string_view to;      // the receiver's login
    std::string_view call_id;
};

// When and which: the sender's clock in milliseconds since 1970; a number the sender draws at
// its start; the document's number among those the sender sealed to that receiver since.
struct SealStamp {
    int64_t sent_ms = 0;
    uint64_t run = 0;
    uint64_t number = 0;
};

// The key as the service writes it, 64 hexadecimal digits in either case; none for another text.
std::optional<PairKey> ReadPairKey(std::string_view hex);

// The document with its seal as the root's last child; a body that is not a document (it does
// not end in "</torvex>") comes back unchanged. A seal left without a stamp is stale wherever
// its freshness is judged.
std::string SealDocument(std::string_view document, const SealedRequest& request,
                         const PairKey& key, const SealStamp& stamp = {});

// Takes a seal off the end of a received body, leaving the document; nothing, and the body as it
// was, when the body ends in none of the exact form. seen_port is the port the receiving relay
// saw the request come from (-1: none); the seal taken keeps it, with its stamp and code, so that
// it can be judged later as well as at once.
std::optional<std::string> TakeSeal(std::string& body, int32_t seen_port = -1);

// The stamp of a seal TakeSeal took.
std::optional<SealStamp> StampOfSeal(std::string_view seal);

// Whether the seal taken off the document is the one its sender would make for the request.
bool SealMatches(std::string_view seal, std::string_view document, const SealedRequest& request,
                 const PairKey& key);

}  // namespace torvex
