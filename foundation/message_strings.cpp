#include "foundation/message_strings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// Where the build packs resources/strings.txt.
constexpr uint16_t kStringsResourceId = 363;
constexpr char kStringsResourceType[] = "STRINGS";

StringTable& Table() {
    static StringTable table;
    return table;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The id field reads like C's atoi: leading blanks and one sign, then digits up to the first
// other byte; no digits give 0. Out-of-range values are held at the int32 limits instead of
// overflowing.
int32_t ParseId(const std::string& field) {
    std::string::size_type i = 0;
    while (i < field.size() && IsBlank(field[i])) {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    constexpr int64_t kMagnitudeLimit = int64_t{1} << 31;
    int64_t magnitude = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        magnitude = std::min(magnitude * 10 + (field[i] - '0'), kMagnitudeLimit);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

void ParseStringTable(const std::string& text, StringTable& table) {
    std::vector<std::string> lines;
    SplitString(lines, text.c_str(), '\n');
    for (std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        // A line of only "\r" is not skipped: it becomes the empty text under id 0.
        std::erase(line, '\r');
        const auto bar = line.find('|');
        const int32_t id = ParseId(line.substr(0, bar));
        std::string entry;
        if (bar != std::string::npos) {
            // A further bar ends the text; texts never hold one.
            const auto end = line.find('|', bar + 1);
            entry =
                line.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
        }
        table.emplace(id, std::move(entry));
    }
}

void LoadStrings() {
    // A missing resource reads as the empty text and leaves the table empty; no message.
    std::string text;
    LoadResourceText(text, kStringsResourceId, kStringsResourceType);
    ParseStringTable(text, Table());
}

void FreeStrings() {
    Table().clear();
}

void LookupString(int32_t id, std::string& out) {
    const auto& table = Table();
    const auto found = table.find(id);
    out = found == table.end() ? std::string() : found->second;
}

std::string GetString(int32_t id) {
    std::string text;
    LookupString(id, text);
    return text;
}

std::string GetString(int32_t id, const std::string& p1) {
    std::string text = GetString(id);
    ReplaceAll(text, "%1", p1);
    return text;
}

std::string GetString(int32_t id, const std::string& p1, const std::string& p2) {
    std::string text = GetString(id, p1);
    ReplaceAll(text, "%2", p2);
    return text;
}

std::string GetString(int32_t id, const std::string& p1, const std::string& p2,
                      const std::string& p3) {
    std::string text = GetString(id, p1, p2);
    ReplaceAll(text, "%3", p3);
    return text;
}

std::string GetEmptyString() {
    return std::string();
}

}  // namespace torvex
