#include "platform/internet_checksum.h"

namespace torvex::platform {

uint32_t AddToChecksum(uint32_t sum, std::span<const uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
        // Fold as we go so that long messages cannot overflow the 32-bit sum.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < bytes.size()) {
        sum += static_cast<uint32_t>(bytes[i] << 8);
    }
    return sum;
}

uint16_t FinishChecksum(uint32_t sum) {
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace torvex::platform
