#include "foundation/keyed_hmac_sha256.h"

#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

// libcrypto marks its SHA-256 context functions as superseded by the EVP interface, whose
// digests copy their state through an allocation. Here a code starts from a kept state copied
// by value, which only the plain context allows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace torvex {
namespace {

using KeyBlock = std::array<uint8_t, SHA256_CBLOCK>;

void CheckSha256(int result) {
    if (result != 1) {
        throw std::runtime_error("HMAC-SHA-256 failed");
    }
}

std::array<uint8_t, SHA256_DIGEST_LENGTH> FinishSha256(SHA256_CTX& context,
                                                       std::span<const uint8_t> last) {
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest;
    CheckSha256(SHA256_Update(&context, last.data(), last.size()));
    CheckSha256(SHA256_Final(digest.data(), &context));
    return digest;
}

// The state after the key block xored with pad.
SHA256_CTX StartedFromKey(const KeyBlock& key, uint8_t pad) {
    KeyBlock padded;
    std::transform(key.begin(), key.end(), padded.begin(),
                   [pad](uint8_t byte) { return static_cast<uint8_t>(byte ^ pad); });
    SHA256_CTX context;
    CheckSha256(SHA256_Init(&context));
    CheckSha256(SHA256_Update(&context, padded.data(), padded.size()));
    return context;
}

}  // namespace

struct KeyedHmacSha256::States {
    SHA256_CTX inner;
    SHA256_CTX outer;
};

KeyedHmacSha256::KeyedHmacSha256(std::span<const uint8_t> key) {
    // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
    KeyBlock block{};
    if (key.size() > block.size()) {
        SHA256_CTX context;
        CheckSha256(SHA256_Init(&context));
        const auto digest = FinishSha256(context, key);
        std::copy(digest.begin(), digest.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    states_ = std::make_unique<const States>(
        States{StartedFromKey(block, 0x36), StartedFromKey(block, 0x5c)});
}

KeyedHmacSha256::~KeyedHmacSha256() = default;

std::array<uint8_t, 32> KeyedHmacSha256::Of(std::span<const uint8_t> message) const {
    SHA256_CTX inner = states_->inner;
    const auto inner_digest = FinishSha256(inner, message);
    SHA256_CTX outer = states_->outer;
    return FinishSha256(outer, inner_digest);
}

}  // namespace torvex

#pragma GCC diagnostic pop
