/*
 * Computes HMAC-SHA-256 codes with one libcrypto context: the constructor fetches the algorithm
 * and sets digest and key, and a call of Of restarts that same context, feeds it the whole message
 * and takes out 32 bytes.
 */
#include "core/foundation/keyed_hmac_sha256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace torvex {

KeyedHmacSha256::KeyedHmacSha256(std::span<const uint8_t> key) {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    context_ = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
    // The context holds its own reference to the algorithm, so this one can go at once; freeing
    // null does nothing.
    EVP_MAC_free(hmac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (context_ == nullptr || EVP_MAC_init(context_, key.data(), key.size(), params) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_MAC_CTX_free(context_);
        throw std::runtime_error("libcrypto has no HMAC-SHA-256");
    }
}

KeyedHmacSha256::~KeyedHmacSha256() {
    EVP_MAC_CTX_free(context_);
}

std::array<uint8_t, 32> KeyedHmacSha256::Of(std::span<const uint8_t> message) {
    std::array<uint8_t, 32> code{};
    std::size_t length = 0;
    // Without a key, the init starts again from the one given first.
    if (EVP_MAC_init(context_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(context_, message.data(), message.size()) != 1 ||
        EVP_MAC_final(context_, code.data(), &length, code.size()) != 1 || length != code.size()) {
        throw std::runtime_error("HMAC-SHA-256 failed");
    }
    return code;
}

}  // namespace torvex
