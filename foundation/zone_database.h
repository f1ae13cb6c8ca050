#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/time_zone_rule.h"

namespace torvex {

// Time zone rules read from the system's zone database (tzdata) without touching the
// process-wide zone setting, which other threads rely on.
//
// A transition the platform form cannot express as "the nth weekday of a month at a whole hour"
// (a day of the year, a time past midnight or before it, minutes) is given as an absolute date
// in `year`, so such a rule is exact only for that year.

// The zone the C library uses for local time: the TZ variable when set, else /etc/localtime;
// UTC when neither can be read, as the C library does.
TimeZoneRule LocalZoneRule(int32_t year);

// The zone a TZ value names: a zone name ("Europe/Berlin", optionally after ":"), a path to a
// zone file, or a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"). The empty value is UTC.
std::optional<TimeZoneRule> ZoneRuleFromSetting(std::string_view tz, int32_t year);

// The current rule of a zone file (RFC 8536): its footer rule, or for a file without one the
// offset of its last transition.
std::optional<TimeZoneRule> ZoneRuleFromTzif(std::string_view data, int32_t year);

// A POSIX TZ rule with the RFC 8536 extensions (quoted names, transition hours -167 to 167).
std::optional<TimeZoneRule> ZoneRuleFromPosix(std::string_view rule, int32_t year);

}  // namespace torvex
