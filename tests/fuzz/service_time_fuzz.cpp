// A point in time as the web service or a peer writes it, turned into local time in a zone with
// daylight saving and in one far from universal time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/service_time.h"

namespace {

torvex::TimeZoneRule CentralEurope() {
    torvex::TimeZoneRule zone;
    zone.bias = -60;
    zone.daylight_bias = -60;
    zone.daylight_date.month = 3;
    zone.daylight_date.day = 5;
    zone.daylight_date.hour = 2;
    zone.standard_date.month = 10;
    zone.standard_date.day = 5;
    zone.standard_date.hour = 3;
    return zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const torvex::DateTime now(20250314, 8091042);
    std::string output;
    torvex::FormatServiceTime(input, output, CentralEurope(), now);
    torvex::TimeZoneRule far;
    far.bias = 14 * 60;
    torvex::FormatServiceTime(input, output, far, now);
    return 0;
}
