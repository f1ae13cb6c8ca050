#include "im/ui/transcript_codes.h"

#include <algorithm>

namespace torvex {

void TranscriptCodes::Replaced(int32_t first, int32_t length, std::string code) {
    // The pictures after the code moved back by the characters it gave up.
    for (auto& picture : pictures_) {
        if (picture.first > first) {
            picture.first -= length - 1;
        }
    }
    const auto after = std::find_if(pictures_.begin(), pictures_.end(),
                                    [first](const auto& picture) { return picture.first > first; });
    pictures_.emplace(after, first, std::move(code));
}

std::vector<std::string> TranscriptCodes::InOrder() const {
    std::vector<std::string> codes;
    codes.reserve(pictures_.size());
    for (const auto& picture : pictures_) {
        codes.push_back(picture.second);
    }
    return codes;
}

}  // namespace torvex
