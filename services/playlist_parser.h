#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>

namespace torvex {

// Reads the stream addresses out of a station's playlist file, PLS or M3U. Holds no state; one is
// made for each playlist answer.
class PlaylistParser {
public:
    // A station with more addresses than this gains nothing from the rest: the reader tries them
    // one after another.
    static constexpr std::size_t kMaxEntries = 64;

    // Line ends "\r\n" become "\n" and one "\n" is appended, so that a last line without a line end
    // is read to its last character; then Parse.
    bool ParseAnswer(std::string_view answer, std::list<std::string>& out) const;

    // Appends the addresses found, in playlist order without repeats. False when the text is no PLS
    // ("[playlist]" at its very start) or M3U ("#EXTM3U") text, or a PLS text whose line after the
    // first gives no positive entry count.
    bool Parse(std::string_view text, std::list<std::string>& out) const;

private:
    bool ParsePls(std::string_view text, std::list<std::string>& out) const;
    bool ParseM3u(std::string_view text, std::list<std::string>& out) const;
    static void AddUnique(std::string_view address, std::list<std::string>& out);
    static bool Contains(const std::list<std::string>& list, std::string_view address);
};

}  // namespace torvex
