#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvex::test {

// The names of a SIP message's header lines, in order, its start line and body left out. Any CR or
// LF ends a line, as some readers take a lone one: a line break slipped into a value shows as a
// line of its own.
inline std::vector<std::string> SipHeaderNames(std::string_view text) {
    text = text.substr(0, text.find("\r\n\r\n"));
    std::vector<std::string> names;
    size_t at = text.find_first_of("\r\n");
    while (at != std::string_view::npos) {
        const size_t start = text.find_first_not_of("\r\n", at);
        if (start == std::string_view::npos) {
            break;
        }
        at = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(start, at - start);
        names.emplace_back(line.substr(0, line.find(':')));
    }
    return names;
}

}  // namespace torvex::test
