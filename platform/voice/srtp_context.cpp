#include "platform/voice/srtp_context.h"

#include <srtp2/srtp.h>

#include <algorithm>
#include <mutex>

#include "platform/voice/srtp_primitives.h"

namespace torvex::platform {
namespace {

constexpr size_t kMasterKeyAndSaltBytes = 30;
// SRTCP adds its index word beside the trailer.
constexpr size_t kMaxGrowth = SRTP_MAX_TRAILER_LEN + 4;

bool LibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = srtp_init() == srtp_err_status_ok;
        // Should libsrtp refuse ours, its own primitives do the same work, only slower.
        if (ready) {
            UseLibcryptoForSrtp();
        }
    });
    return ready;
}

template <typename Step>
bool Apply(std::vector<uint8_t>& packet, Step step) {
    const size_t size = packet.size();
    if (size > INT32_MAX - kMaxGrowth) {
        return false;
    }
    packet.resize(size + kMaxGrowth);
    int length = static_cast<int>(size);
    if (step(packet.data(), &length) != srtp_err_status_ok) {
        packet.resize(size);
        return false;
    }
    packet.resize(static_cast<size_t>(length));
    return true;
}

}  // namespace

std::unique_ptr<SrtpContext> SrtpContext::Create(Direction direction,
                                                 std::string_view master_key_and_salt,
                                                 int tag_bytes) {
    if (master_key_and_salt.size() < kMasterKeyAndSaltBytes ||
        (tag_bytes != 4 && tag_bytes != 10) || !LibraryReady()) {
        return nullptr;
    }
    unsigned char key[SRTP_MAX_KEY_LEN] = {};
    std::copy_n(master_key_and_salt.begin(), kMasterKeyAndSaltBytes, key);
    srtp_policy_t policy = {};
    if (tag_bytes == 4) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else {
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
    }
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = direction == Direction::kSend ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key;
    policy.window_size = 128;
    srtp_t session = nullptr;
    const bool created = srtp_create(&session, &policy) == srtp_err_status_ok;
    std::fill(std::begin(key), std::end(key), 0);
    if (!created) {
        return nullptr;
    }
    return std::unique_ptr<SrtpContext>(new SrtpContext(session));
}

SrtpContext::~SrtpContext() {
    srtp_dealloc(session_);
}

bool SrtpContext::ProtectRtp(std::vector<uint8_t>& packet) {
    return Apply(packet, [this](uint8_t* data, int* length) {
        return srtp_protect(session_, data, length);
    });
}

bool SrtpContext::UnprotectRtp(std::vector<uint8_t>& packet) {
    return Apply(packet, [this](uint8_t* data, int* length) {
        return srtp_unprotect(session_, data, length);
    });
}

bool SrtpContext::ProtectRtcp(std::vector<uint8_t>& packet) {
    return Apply(packet, [this](uint8_t* data, int* length) {
        return srtp_protect_rtcp(session_, data, length);
    });
}

bool SrtpContext::UnprotectRtcp(std::vector<uint8_t>& packet) {
    return Apply(packet, [this](uint8_t* data, int* length) {
        return srtp_unprotect_rtcp(session_, data, length);
    });
}

}  // namespace torvex::platform
