/*
 * Converts bytes to line-broken base64 and back, in memory and from file to file. Both directions
 * rest on a group step, three bytes against four characters, and the buffer and file functions add
 * line breaks, padding and buffering around it. Encoding a file goes line by line, while decoding
 * reads fixed-size chunks and carries incomplete groups over to the next one. Encoded buffers end
 * in a zero, so callers take the text up to that zero and not by the buffer's size.
 */
#include "foundation/base64_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace torvex {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of 3, so that a full chunk needs no padding, and exactly kGroupsPerLine groups, so
// that EncodeBuffer ends it with a line break.
constexpr size_t kLineBytes = 57;  // 76 characters
constexpr size_t kReadSize = 4096;

// The padding sign passes too: DecodeGroup has to see it in its place to know how many bytes a
// group holds.
bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// The padding sign gives 0, so it adds no bits to a group.
uint8_t ValueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<uint8_t>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<uint8_t>(c - 'a' + 26);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0' + 52);
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return 0;
}

// Exceptions are switched on only after the open succeeded: a failed open is left for the caller
// to test, while later write errors throw.
std::ofstream CreateTarget(const std::filesystem::path& target) {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) {
        out.exceptions(std::ios::failbit | std::ios::badbit);
    }
    return out;
}

}  // namespace

// 58 bytes make 20 groups, 80 characters, with one full line: 80 + 2 + 1 = 83.
size_t MimeBase64::EncodedSize(size_t n) {
    const size_t characters = 4 * ((n + 2) / 3);
    return characters + 2 * (characters / 76) + 1;
}

// Reads no more than count bytes. The single byte 0x4D gives bits 0x4D0000, so indexes 19 and 16,
// and the text "TQ==".
void MimeBase64::EncodeGroup(const uint8_t* bytes, size_t count, char out[4]) {
    const uint32_t bits = (uint32_t{bytes[0]} << 16) | (count > 1 ? uint32_t{bytes[1]} << 8 : 0) |
                          (count > 2 ? uint32_t{bytes[2]} : 0);
    out[0] = kAlphabet[(bits >> 18) & 0x3F];
    out[1] = kAlphabet[(bits >> 12) & 0x3F];
    out[2] = count > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    out[3] = count > 2 ? kAlphabet[bits & 0x3F] : '=';
}

// Writes all three bytes of out whatever it answers; the caller must keep only the answered
// number. "TQ==" writes 0x4D, 0, 0 and answers 1.
size_t MimeBase64::DecodeGroup(const char in[4], uint8_t out[3]) {
    const uint32_t bits = (uint32_t{ValueOf(in[0])} << 18) | (uint32_t{ValueOf(in[1])} << 12) |
                          (uint32_t{ValueOf(in[2])} << 6) | uint32_t{ValueOf(in[3])};
    out[0] = static_cast<uint8_t>(bits >> 16);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits);
    if (in[2] == '=') {
        return 1;
    }
    return in[3] == '=' ? 2 : 3;
}

void MimeBase64::EncodeBuffer(std::span<const uint8_t> bytes, char* out) {
    std::memset(out, 0, EncodedSize(bytes.size()));
    size_t groups = 0;
    size_t at = 0;
    for (; bytes.size() - at >= 3; at += 3) {
        EncodeGroup(&bytes[at], 3, out);
        out += 4;
        // The break follows a full line even when no bytes are left, so 57 bytes end in "\r\n"
        // while 56 do not.
        if (++groups == kGroupsPerLine) {
            *out++ = '\r';
            *out++ = '\n';
            groups = 0;
        }
    }
    if (at < bytes.size()) {
        EncodeGroup(&bytes[at], bytes.size() - at, out);
    }
}

size_t MimeBase64::AllocEncodeBuffer(size_t n, std::unique_ptr<char[]>& buffer) {
    const size_t size = EncodedSize(n);
    buffer = std::make_unique<char[]>(size);
    return size;
}

// The partly filled group lives only within one call, so a caller that feeds text in pieces must
// cut it at whole groups. Padding does not end the decoding; groups after it are still read.
size_t MimeBase64::DecodeText(std::string_view text, std::string& out) {
    const size_t before = out.size();
    char group[4];
    size_t filled = 0;
    for (char c : text) {
        if (!IsBase64Character(c)) {
            continue;
        }
        group[filled++] = c;
        if (filled == 4) {
            uint8_t bytes[3];
            const size_t count = DecodeGroup(group, bytes);
            out.append(reinterpret_cast<const char*>(bytes), count);
            filled = 0;
        }
    }
    return out.size() - before;
}

int Base64EncodeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::ofstream out = CreateTarget(target);
    if (!out) {
        return 1;
    }
    std::unique_ptr<char[]> line;
    MimeBase64::AllocEncodeBuffer(kLineBytes, line);
    uint8_t chunk[kLineBytes];
    for (;;) {
        in.read(reinterpret_cast<char*>(chunk), kLineBytes);
        // A short read puts the stream in a failed state but still reports its bytes here, so the
        // last partial line is not lost.
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) {
            break;
        }
        MimeBase64::EncodeBuffer(std::span<const uint8_t>(chunk, count), line.get());
        out << line.get();
        if (count < kLineBytes) {
            break;
        }
    }
    // Closing here lets an error in the final flush throw; the destructor would swallow it.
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
    // Alphabet characters read but not yet decoded: less than one group between reads, so that
    // a group may run on into the next line.
    std::string pending;
    char chunk[kReadSize];
    std::string bytes;
    for (;;) {
        in.read(chunk, kReadSize);
        const auto count = static_cast<size_t>(in.gcount());
        if (count == 0) {
            break;
        }
        std::copy_if(chunk, chunk + count, std::back_inserter(pending), IsBase64Character);
        // With 4099 characters pending, 4096 are decoded and 3 wait for the next read.
        const size_t whole = pending.size() / 4 * 4;
        bytes.clear();
        MimeBase64::DecodeText(std::string_view(pending).substr(0, whole), bytes);
        out << bytes;
        pending.erase(0, whole);
    }
    // An incomplete last group gives the whole bytes its characters hold.
    if (pending.size() >= 2) {
        // Two or three characters are left here: "TWE" becomes "TWE=" and gives two bytes. A
        // single one holds just six bits, less than a byte, and is dropped.
        pending.append(4 - pending.size(), '=');
        bytes.clear();
        MimeBase64::DecodeText(pending, bytes);
        out << bytes;
    }
    out.close();
    return 0;
}

bool ReadFileAsBase64(const std::filesystem::path& path, std::uintmax_t max_bytes,
                      std::string& text) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    // The size is tested before the content is read, so a file over the limit is not loaded into
    // memory.
    if (error || size > max_bytes || !in) {
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::unique_ptr<char[]> buffer;
    MimeBase64::AllocEncodeBuffer(bytes.size(), buffer);
    MimeBase64::EncodeBuffer(bytes, buffer.get());
    // Copies up to the first zero, which leaves out the terminator and any unused line-break room
    // that EncodedSize counted.
    text = buffer.get();
    return true;
}

}  // namespace torvex
