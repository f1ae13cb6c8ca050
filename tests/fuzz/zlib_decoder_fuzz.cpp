#include <cstddef>
#include <cstdint>

#include "deskshare/rfb_constants.h"
#include "tests/fuzz/rect_decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return torvex::fuzz::FuzzRectDecoder(torvex::ENC_ZLIB, data, size);
}
