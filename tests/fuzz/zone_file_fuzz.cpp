// A zone file (RFC 8536) or a TZ rule text, read into the current year's rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/zone_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int32_t year : {1970, 2007, 2038}) {
        if (std::optional<torvex::TimeZoneRule> rule = torvex::ZoneRuleFromTzif(bytes, year)) {
            torvex::DateTime moment(20070701, 12000000);
            rule->OffsetAt(moment);
        }
    }
    torvex::ZoneRuleFromPosix(bytes, 2007);
    return 0;
}
