/*
 * Turns the configuration's provider text into a list of entries, checking each line on its own. A
 * line that fails is logged and skipped without ending the read, so the entries returned have
 * unique ids and usable ports.
 */
#include "service/provider_types.h"

#include <algorithm>
#include <string>

#include "foundation/text_helpers.h"
#include "net/uat.h"
#include "platform/log.h"

namespace torvex {
namespace {

constexpr size_t kProviderLineFields = 4;
constexpr size_t kLongestProviderId = 64;

bool IsProviderId(std::string_view id) {
    // The ranges are spelled out instead of using isalnum, so the locale cannot widen the accepted
    // set.
    return !id.empty() && id.size() <= kLongestProviderId &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}

// The port as a number of 1 to 65535; 0 for anything else.
int32_t ProviderPortOf(const std::string& text) {
    // Five digits at most keep std::stoi within range: "99999" converts and is then turned down by
    // the 65535 bound, while "0" yields the same 0 as bad text.
    if (text.empty() || text.size() > 5 || !IsAllDigits(text)) {
        return 0;
    }
    const int32_t port = std::stoi(text);
    return port <= 65535 ? port : 0;
}

}  // namespace

std::vector<ProviderEntry> ReadProviderTypes(std::string_view text) {
    std::vector<ProviderEntry> entries;
    std::vector<std::string> lines;
    SplitString(lines, std::string(text).c_str(), '\n');
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields;
        SplitString(fields, line.c_str(), ',');
        for (std::string& field : fields) {
            // Trimming "\r" lets text with Windows line ends pass.
            Trim(field, " \t\r");
        }
        // With a wrong field count the entry stays empty and fields is not indexed; the count test
        // below then rejects the line.
        ProviderEntry entry;
        if (fields.size() == kProviderLineFields) {
            entry = {fields[0], fields[1], ProviderPortOf(fields[2]), fields[3], ""};
        }
        // Compared with accepted entries only, so a rejected line does not reserve its id.
        const bool taken =
            std::any_of(entries.begin(), entries.end(),
                        [&](const ProviderEntry& other) { return other.id == entry.id; });
        if (fields.size() != kProviderLineFields || !IsProviderId(entry.id) || taken ||
            !IsSipHostText(entry.server_host) || entry.server_port == 0 ||
            !IsSipHostText(entry.domain)) {
            LogLine("configuration: a sip_provider line is not \"id, host, port, domain\"");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace torvex
