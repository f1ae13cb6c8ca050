// Datagrams from the peer's RTCP port.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/voice/rtcp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    torvex::platform::ParseRtcp(std::span<const uint8_t>(data, size));
    return 0;
}
