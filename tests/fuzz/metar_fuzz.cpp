// Decodes arbitrary bytes as a METAR report, as the weather answer hands it over.

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/metar_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    torvex::MetarReport report;
    torvex::DecodeMetar(text.c_str(), report);
    return 0;
}
