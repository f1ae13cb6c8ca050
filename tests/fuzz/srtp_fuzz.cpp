// Datagrams from the peer's media port under SRTP. The input is a run of packets, each a control
// byte, a length byte and that many bytes: control bit 0 takes the packet as RTCP, bit 1 hands it
// to the receiving side as it stands (a forgery); otherwise the packet is protected by a sender of
// the same key first, and what the receiver opens must be the packet sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/voice/srtp_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using torvex::platform::SrtpContext;
    static constexpr char kMaster[] = "0123456789abcdef0123456789abcd";
    const auto sender = SrtpContext::Create(SrtpContext::Direction::kSend, kMaster, 10);
    const auto receiver = SrtpContext::Create(SrtpContext::Direction::kReceive, kMaster, 10);
    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const std::vector<uint8_t> packet(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        const bool rtcp = (control & 1) != 0;
        std::vector<uint8_t> sealed = packet;
        if ((control & 2) == 0 &&
            !(rtcp ? sender->ProtectRtcp(sealed) : sender->ProtectRtp(sealed))) {
            continue;
        }
        const bool opened = rtcp ? receiver->UnprotectRtcp(sealed) : receiver->UnprotectRtp(sealed);
        if ((control & 2) == 0 && opened && sealed != packet) {
            std::abort();
        }
    }
    return 0;
}
