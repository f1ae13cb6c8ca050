#pragma once

#include <string>

#include "foundation/date_time.h"
#include "foundation/time_zone_rule.h"

namespace torvex {

// Turns a point in time that the web service or a peer wrote in universal time ("Feb 6 2007
// 5:05:09 PM", "2/6/2007 5:05:09 PM", or a 24-hour clock) into local time written
// "%m/%d/%Y %H:%M:%S" for the pages. Always writes a text.
//
// Fields the text leaves out or gives out of range keep the values of the current local moment;
// the hundredths of a second always do.
void FormatServiceTime(const std::string& input, std::string& output);

// The same against a given zone and current local moment.
void FormatServiceTime(const std::string& input, std::string& output, const TimeZoneRule& zone,
                       const DateTime& now);

}  // namespace torvex
