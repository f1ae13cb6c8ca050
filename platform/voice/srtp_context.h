#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct srtp_ctx_t_;

namespace torvex::platform {

// One direction of SRTP and SRTCP (RFC 3711) with AES-128 counter mode and HMAC-SHA1, for every
// stream of that direction.
class SrtpContext {
public:
    enum class Direction { kSend, kReceive };

    // master_key_and_salt: 30 bytes. tag_bytes: 4 or 10, the RTP authentication tag (SRTCP
    // always carries 10).
    static std::unique_ptr<SrtpContext> Create(Direction direction,
                                               std::string_view master_key_and_salt, int tag_bytes);
    ~SrtpContext();

    SrtpContext(const SrtpContext&) = delete;
    SrtpContext& operator=(const SrtpContext&) = delete;

    // In place; false when the packet is refused (authentication, replay, length).
    bool ProtectRtp(std::vector<uint8_t>& packet);
    bool UnprotectRtp(std::vector<uint8_t>& packet);
    bool ProtectRtcp(std::vector<uint8_t>& packet);
    bool UnprotectRtcp(std::vector<uint8_t>& packet);

private:
    explicit SrtpContext(srtp_ctx_t_* session) : session_(session) {}

    srtp_ctx_t_* session_;
};

}  // namespace torvex::platform
