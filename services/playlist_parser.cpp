#include "services/playlist_parser.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/text_helpers.h"

namespace torvex {

namespace {

// Everything up to the first "\n" (the whole text without one).
std::string_view FirstLine(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// Drops everything up to and including the first "\n".
void RemoveFirstLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
}

}  // namespace

bool PlaylistParser::ParseAnswer(std::string_view answer, std::list<std::string>& out) const {
    std::string text(answer);
    ReplaceAll(text, "\r\n", "\n");
    text += '\n';
    return Parse(text, out);
}

bool PlaylistParser::Parse(std::string_view text, std::list<std::string>& out) const {
    if (text.starts_with("[playlist]")) {
        return ParsePls(text, out);
    }
    if (text.starts_with("#EXTM3U")) {
        return ParseM3u(text, out);
    }
    return false;
}

bool PlaylistParser::ParsePls(std::string_view text, std::list<std::string>& out) const {
    RemoveFirstLine(text);
    // The count is whatever number follows the first "=" of the line after "[playlist]"; a
    // playlist that puts another line there is refused.
    const std::string_view count_line = FirstLine(text);
    const std::size_t equals = count_line.find('=');
    const long count =
        equals == std::string_view::npos
            ? 0
            : std::strtol(std::string(count_line.substr(equals + 1)).c_str(), nullptr, 10);
    if (count <= 0) {
        return false;
    }
    RemoveFirstLine(text);
    long index = 1;
    while (!text.empty() && index <= count && out.size() < kMaxEntries) {
        const std::string_view line = FirstLine(text);
        if (line.starts_with("File" + std::to_string(index))) {
            // A File line without "=" names no address; the next number is awaited, so one broken
            // line cannot swallow the entries after it.
            const std::size_t value = line.find('=');
            if (value != std::string_view::npos) {
                AddUnique(line.substr(value + 1), out);
            }
            ++index;
        }
        RemoveFirstLine(text);
    }
    return true;
}

bool PlaylistParser::ParseM3u(std::string_view text, std::list<std::string>& out) const {
    // Only the line that directly follows an "#EXTINF" line is an entry; the line is used up.
    while (!text.empty() && !text.starts_with("ENDMARKER") && out.size() < kMaxEntries) {
        if (text.starts_with("#EXTINF")) {
            RemoveFirstLine(text);
            if (text.empty() || text.starts_with("ENDMARKER")) {
                break;
            }
            AddUnique(FirstLine(text), out);
        }
        RemoveFirstLine(text);
    }
    return true;
}

void PlaylistParser::AddUnique(std::string_view address, std::list<std::string>& out) {
    if (!address.empty() && !Contains(out, address)) {
        out.emplace_back(address);
    }
}

bool PlaylistParser::Contains(const std::list<std::string>& list, std::string_view address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

}  // namespace torvex
