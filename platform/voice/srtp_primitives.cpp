#include "platform/voice/srtp_primitives.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <srtp2/auth.h>
#include <srtp2/cipher.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

// libcrypto marks its SHA-1 context functions as superseded by the EVP interface, whose digests
// copy their state through an allocation. Here each code starts from a kept state copied by
// value, which only the plain context allows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace torvex::platform {
namespace {

using CounterBlock = std::array<uint8_t, 16>;

// Counter mode's state: the key's schedule, and the salt that each packet's counter block is
// xored with, its last two octets zero (RFC 3711 section 4.1.1).
struct CounterModeState {
    EVP_CIPHER_CTX* context = nullptr;
    CounterBlock salt{};
};

extern const srtp_cipher_type_t kCounterMode;

srtp_err_status_t CounterModeAlloc(srtp_cipher_pointer_t* cipher, int key_len, int /*tag_len*/) {
    if (key_len != SRTP_AES_ICM_128_KEY_LEN_WSALT) {
        return srtp_err_status_bad_param;
    }
    auto* made = new (std::nothrow) srtp_cipher_t{};
    auto* state = new (std::nothrow) CounterModeState{};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (made == nullptr || state == nullptr || context == nullptr) {
        EVP_CIPHER_CTX_free(context);
        delete state;
        delete made;
        return srtp_err_status_alloc_fail;
    }
    state->context = context;
    made->type = &kCounterMode;
    made->state = state;
    made->key_len = key_len;
    made->algorithm = SRTP_AES_ICM_128;
    *cipher = made;
    return srtp_err_status_ok;
}

srtp_err_status_t CounterModeDealloc(srtp_cipher_pointer_t cipher) {
    auto* state = static_cast<CounterModeState*>(cipher->state);
    EVP_CIPHER_CTX_free(state->context);
    OPENSSL_cleanse(state->salt.data(), state->salt.size());
    delete state;
    delete cipher;
    return srtp_err_status_ok;
}

// key: the 16-byte key followed by the 14-byte salt.
srtp_err_status_t CounterModeInit(void* opaque, const uint8_t* key) {
    auto* state = static_cast<CounterModeState*>(opaque);
    state->salt.fill(0);
    std::copy_n(key + SRTP_AES_128_KEY_LEN, SRTP_SALT_LEN, state->salt.begin());
    return EVP_EncryptInit_ex(state->context, EVP_aes_128_ctr(), nullptr, key, nullptr) == 1
               ? srtp_err_status_ok
               : srtp_err_status_init_fail;
}

// The key stream starts at the block salt xor iv; a new counter block leaves the key's schedule
// as it is.
srtp_err_status_t CounterModeSetIv(void* opaque, uint8_t* iv, srtp_cipher_direction_t /*way*/) {
    auto* state = static_cast<CounterModeState*>(opaque);
    CounterBlock counter;
    std::transform(state->salt.begin(), state->salt.end(), iv, counter.begin(),
                   [](uint8_t salt, uint8_t byte) { return static_cast<uint8_t>(salt ^ byte); });
    return EVP_EncryptInit_ex(state->context, nullptr, nullptr, nullptr, counter.data()) == 1
               ? srtp_err_status_ok
               : srtp_err_status_cipher_fail;
}

// Both ways: the buffer xored with the key stream, in place.
srtp_err_status_t CounterModeApply(void* opaque, uint8_t* buffer, unsigned int* octets) {
    if (*octets > static_cast<unsigned int>(INT32_MAX)) {
        return srtp_err_status_bad_param;
    }
    auto* state = static_cast<CounterModeState*>(opaque);
    int written = 0;
    return *octets == 0 || EVP_EncryptUpdate(state->context, buffer, &written, buffer,
                                             static_cast<int>(*octets)) == 1
               ? srtp_err_status_ok
               : srtp_err_status_cipher_fail;
}

// RFC 3711 appendix B.2: the key stream of a session key and salt at packet index 0 of source 0.
constexpr uint8_t kCounterModeKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f,
    0x3c, 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd};
// libsrtp takes the test's packet index through a pointer it never writes through.
uint8_t counter_mode_index[16] = {};
constexpr uint8_t kCounterModeZeros[32] = {};
constexpr uint8_t kCounterModeStream[32] = {
    0xe0, 0x3e, 0xad, 0x09, 0x35, 0xc9, 0x5e, 0x80, 0xe1, 0x66, 0xb1, 0x6d, 0xd9, 0x2b, 0x4e, 0xb4,
    0xd2, 0x35, 0x13, 0x16, 0x2b, 0x02, 0xd0, 0xf7, 0x2a, 0x43, 0xa2, 0xfe, 0x4a, 0x5f, 0x97, 0xab};
const srtp_cipher_test_case_t kCounterModeTest = {
    .key_length_octets = sizeof kCounterModeKey,
    .key = kCounterModeKey,
    .idx = counter_mode_index,
    .plaintext_length_octets = sizeof kCounterModeZeros,
    .plaintext = kCounterModeZeros,
    .ciphertext_length_octets = sizeof kCounterModeStream,
    .ciphertext = kCounterModeStream,
    .aad_length_octets = 0,
    .aad = nullptr,
    .tag_length_octets = 0,
    .next_test_case = nullptr,
};

const srtp_cipher_type_t kCounterMode = {
    .alloc = CounterModeAlloc,
    .dealloc = CounterModeDealloc,
    .init = CounterModeInit,
    .set_aad = nullptr,
    .encrypt = CounterModeApply,
    .decrypt = CounterModeApply,
    .set_iv = CounterModeSetIv,
    .get_tag = nullptr,
    .description = "AES-128 counter mode over libcrypto",
    .test_data = &kCounterModeTest,
    .id = SRTP_AES_ICM_128,
};

// HMAC-SHA1's state: the key block's inner and outer hashes, made once per key, and the code
// under way, which starts from a copy of the inner one.
struct HmacState {
    SHA_CTX inner;
    SHA_CTX outer;
    SHA_CTX running;
};

constexpr int kMostTagBytes = SHA_DIGEST_LENGTH;

extern const srtp_auth_type_t kHmacSha1;

srtp_err_status_t HmacAlloc(srtp_auth_pointer_t* auth, int key_len, int out_len) {
    if (key_len < 0 || key_len > SHA_CBLOCK || out_len < 0 || out_len > kMostTagBytes) {
        return srtp_err_status_bad_param;
    }
    auto* made = new (std::nothrow) srtp_auth_t{};
    auto* state = new (std::nothrow) HmacState{};
    if (made == nullptr || state == nullptr) {
        delete state;
        delete made;
        return srtp_err_status_alloc_fail;
    }
    made->type = &kHmacSha1;
    made->state = state;
    made->out_len = out_len;
    made->key_len = key_len;
    *auth = made;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacDealloc(srtp_auth_pointer_t auth) {
    auto* state = static_cast<HmacState*>(auth->state);
    OPENSSL_cleanse(state, sizeof *state);
    delete state;
    delete auth;
    return srtp_err_status_ok;
}

void HashPaddedKey(const std::array<uint8_t, SHA_CBLOCK>& key, uint8_t pad, SHA_CTX& context) {
    std::array<uint8_t, SHA_CBLOCK> padded;
    std::transform(key.begin(), key.end(), padded.begin(),
                   [pad](uint8_t byte) { return static_cast<uint8_t>(byte ^ pad); });
    SHA1_Init(&context);
    SHA1_Update(&context, padded.data(), padded.size());
    OPENSSL_cleanse(padded.data(), padded.size());
}

// A key of at most one block, as HmacAlloc holds it to.
srtp_err_status_t HmacInit(void* opaque, const uint8_t* key, int key_len) {
    auto* state = static_cast<HmacState*>(opaque);
    std::array<uint8_t, SHA_CBLOCK> block{};
    std::copy_n(key, std::clamp(key_len, 0, SHA_CBLOCK), block.begin());
    HashPaddedKey(block, 0x36, state->inner);
    HashPaddedKey(block, 0x5c, state->outer);
    OPENSSL_cleanse(block.data(), block.size());
    state->running = state->inner;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacStart(void* opaque) {
    auto* state = static_cast<HmacState*>(opaque);
    state->running = state->inner;
    return srtp_err_status_ok;
}

srtp_err_status_t HmacUpdate(void* opaque, const uint8_t* buffer, int octets) {
    auto* state = static_cast<HmacState*>(opaque);
    if (octets < 0) {
        return srtp_err_status_bad_param;
    }
    SHA1_Update(&state->running, buffer, static_cast<size_t>(octets));
    return srtp_err_status_ok;
}

// The code of everything given since the start and buffer, cut to tag_len bytes.
srtp_err_status_t HmacCompute(void* opaque, const uint8_t* buffer, int octets, int tag_len,
                              uint8_t* tag) {
    auto* state = static_cast<HmacState*>(opaque);
    if (octets < 0 || tag_len < 0 || tag_len > kMostTagBytes) {
        return srtp_err_status_bad_param;
    }
    std::array<uint8_t, SHA_DIGEST_LENGTH> digest;
    SHA1_Update(&state->running, buffer, static_cast<size_t>(octets));
    SHA1_Final(digest.data(), &state->running);
    SHA_CTX outer = state->outer;
    SHA1_Update(&outer, digest.data(), digest.size());
    SHA1_Final(digest.data(), &outer);
    std::copy_n(digest.begin(), tag_len, tag);
    return srtp_err_status_ok;
}

// RFC 2202, HMAC-SHA-1 test case 1.
constexpr uint8_t kHmacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                  0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
constexpr uint8_t kHmacData[8] = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
constexpr uint8_t kHmacTag[20] = {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
                                  0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00};
const srtp_auth_test_case_t kHmacTest = {
    .key_length_octets = sizeof kHmacKey,
    .key = kHmacKey,
    .data_length_octets = sizeof kHmacData,
    .data = kHmacData,
    .tag_length_octets = sizeof kHmacTag,
    .tag = kHmacTag,
    .next_test_case = nullptr,
};

const srtp_auth_type_t kHmacSha1 = {
    .alloc = HmacAlloc,
    .dealloc = HmacDealloc,
    .init = HmacInit,
    .compute = HmacCompute,
    .update = HmacUpdate,
    .start = HmacStart,
    .description = "HMAC-SHA1 over libcrypto",
    .test_data = &kHmacTest,
    .id = SRTP_HMAC_SHA1,
};

}  // namespace

bool UseLibcryptoForSrtp() {
    return srtp_replace_cipher_type(&kCounterMode, SRTP_AES_ICM_128) == srtp_err_status_ok &&
           srtp_replace_auth_type(&kHmacSha1, SRTP_HMAC_SHA1) == srtp_err_status_ok;
}

}  // namespace torvex::platform

#pragma GCC diagnostic pop
