// A STUN answer from the network: parsed into a record, which is then encoded again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/stun_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    torvex::StunRecord record;
    if (!torvex::StunCodec::Parse(std::span<const uint8_t>(data, size), record, false)) {
        return 0;
    }
    std::array<uint8_t, 2048> buffer{};
    torvex::StunCodec::Encode(record, buffer, "", false);
    return 0;
}
