#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace torvex {

// The text codes of a transcript's pictures, in the order the pictures stand in it: the
// transcript itself holds only the pictures, so the window notes each code as it turns it into
// one. Display-free.
class TranscriptCodes {
public:
    // The code, `length` characters from the character `first`, became one picture there.
    void Replaced(int32_t first, int32_t length, std::string code);
    // The codes of the pictures from the first to the last.
    std::vector<std::string> InOrder() const;

private:
    std::vector<std::pair<int32_t, std::string>> pictures_;  // position and code, by position
};

}  // namespace torvex
