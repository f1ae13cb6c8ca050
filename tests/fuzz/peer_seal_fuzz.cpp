// A peer message body as it arrives: its seal taken off and checked, and its stamp judged fresh
// or not. The first two bytes are the port the receiving relay saw. Whatever a body is, a seal
// made for what is left of it is taken off again whole and holds, and a stamp is taken once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "net/peer_seal.h"
#include "net/seal_freshness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace torvex;
    static const PairKey kKey = *ReadPairKey(std::string(64, 'A'));
    constexpr int64_t kNow = 1766052000000;
    if (size < 2) {
        return 0;
    }
    const int32_t seen_port = data[0] * 256 + data[1];
    const SealedRequest request{"MESSAGE", "BOB", "ALICE", "call-id"};
    std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    if (const std::optional<std::string> seal = TakeSeal(body, seen_port)) {
        const std::optional<SealStamp> stamp = StampOfSeal(*seal);
        if (!stamp) {
            __builtin_trap();
        }
        SealMatches(*seal, body, request, kKey);
        SealFreshness freshness([] { return kNow; });
        const bool recent = freshness.Recent(*stamp);
        if (freshness.Take("bob", *stamp) != recent || freshness.Take("bob", *stamp)) {
            __builtin_trap();
        }
    }
    const SealStamp stamp{kNow, size, static_cast<uint64_t>(seen_port)};
    std::string sealed = SealDocument(body, request, kKey, stamp);
    if (sealed == body) {
        return 0;
    }
    const std::optional<std::string> seal = TakeSeal(sealed);
    if (!seal || sealed != body || !SealMatches(*seal, sealed, request, kKey)) {
        __builtin_trap();
    }
    return 0;
}
