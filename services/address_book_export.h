#pragma once

#include <cstdint>
#include <string>

#include "services/content_records.h"

namespace torvex {

// One line of the address-book export: the 25 fields from the nick name to the work title (the web
// sites as EntryWebSite gives them), each followed by "," but the last, then CR LF. A field holding
// a comma, a double quote or a line break is written between double quotes with its quotes doubled,
// so that the line reads back as one row; any other field is written bare.
std::string AddressExportLine(const AddressBookEntry& entry);

// A web site as the entry means it: nothing for one left at the bare scheme ("http://", as the
// add form starts it), else the site as stored.
std::string EntryWebSite(const std::string& stored);

// The map choices of an address link: Yahoo, Google and MapQuest for the home block, and the
// same plus 10 for the work block.
inline constexpr int32_t kMapHomeYahoo = 7044;
inline constexpr int32_t kMapHomeGoogle = 7045;
inline constexpr int32_t kMapHomeMapQuest = 7046;
inline constexpr int32_t kMapWorkOffset = 10;

// The map page of the block the code names at the code's provider; empty for a code that names
// none. Every field is percent-encoded, so the address stays one web address whatever the
// entry holds.
std::string MapAddress(int32_t code, const AddressBookEntry& entry);

}  // namespace torvex
