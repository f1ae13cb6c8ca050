#include "core/foundation/base64_file.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

#include "core/foundation/text_helpers.h"

namespace torvex {
namespace {

constexpr size_t kLineBytes = 57;  // 76 characters
constexpr size_t kReadSize = 4096;

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// Whole groups of four. "=" stands for zero bits; a group whose third character is "=" gives
// one byte, one whose fourth is "=" two, so padding inside the text does not end the decoding.
std::string DecodeGroups(std::string_view groups) {
    if (groups.find('=') == std::string_view::npos) {
        return Base64Decode(groups);
    }
    std::string digits(groups);
    std::replace(digits.begin(), digits.end(), '=', 'A');
    const std::string bytes = Base64Decode(digits);
    std::string result;
    for (size_t group = 0; group < groups.size() / 4; ++group) {
        const size_t count = groups[4 * group + 2] == '='   ? 1
                             : groups[4 * group + 3] == '=' ? 2
                                                            : 3;
        result.append(bytes, 3 * group, count);
    }
    return result;
}

std::ofstream CreateTarget(const std::filesystem::path& target) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) {
        out.exceptions(std::ios::failbit | std::ios::badbit);
    }
    return out;
}

}  // namespace

int Base64EncodeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::ofstream out = CreateTarget(target);
    if (!out) {
        return 1;
    }
    char chunk[kLineBytes];
    for (;;) {
        in.read(chunk, kLineBytes);
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) {
            break;
        }
        out << Base64Encode(chunk, count);
        if (count < kLineBytes) {
            break;
        }
        out << "\r\n";
    }
    out.close();
    return 0;
}

int Base64DecodeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::ofstream out = CreateTarget(target);
    if (!out) {
        return 1;
    }
    // Alphabet characters read but not yet decoded: less than one group between reads.
    std::string pending;
    char chunk[kReadSize];
    for (;;) {
        in.read(chunk, kReadSize);
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) {
            break;
        }
        std::copy_if(chunk, chunk + count, std::back_inserter(pending), IsBase64Character);
        const size_t whole = pending.size() / 4 * 4;
        out << DecodeGroups(std::string_view(pending).substr(0, whole));
        pending.erase(0, whole);
    }
    // An incomplete last group gives the bytes its characters hold.
    out << Base64Decode(pending);
    out.close();
    return 0;
}

}  // namespace torvex
