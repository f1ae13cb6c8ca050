#include "platform/registry_format.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace torvex::platform {
namespace {

constexpr std::string_view kHeader = "torvex-registry 1\n";
constexpr std::string_view kEnd = "end ";
// Windows limits value names to 16383 characters; no key here holds more than a few dozen values.
constexpr size_t kMaxNameLength = 16383;
constexpr size_t kMaxValues = 65536;

// FNV-1a, 64 bits: enough to tell a cut or changed file from a whole one.
uint64_t Checksum(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string ChecksumText(std::string_view bytes) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Checksum(bytes)));
    return text;
}

bool IsKnownType(uint32_t type) {
    return type == static_cast<uint32_t>(RegType::kString) ||
           type == static_cast<uint32_t>(RegType::kBinary) ||
           type == static_cast<uint32_t>(RegType::kDword);
}

// Reads the encoding front to back; every step fails rather than read past the end.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    bool Literal(std::string_view expected) {
        if (!rest_.starts_with(expected)) {
            return false;
        }
        rest_.remove_prefix(expected.size());
        return true;
    }

    // A decimal number ended by the given separator, which is consumed.
    bool Number(size_t& value, char separator) {
        auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || end == rest_.data() || end == rest_.data() + rest_.size() ||
            *end != separator) {
            return false;
        }
        rest_.remove_prefix(end - rest_.data() + 1);
        return true;
    }

    bool Bytes(size_t length, std::string& out) {
        if (length > rest_.size()) {
            return false;
        }
        out.assign(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return true;
    }

    std::string_view Rest() const { return rest_; }

private:
    std::string_view rest_;
};

bool ReadValue(Reader& reader, NamedValue& value) {
    size_t type = 0;
    size_t name_length = 0;
    size_t data_length = 0;
    if (!reader.Number(type, ' ') || !reader.Number(name_length, ' ') ||
        !reader.Number(data_length, '\n')) {
        return false;
    }
    if (!IsKnownType(type) || name_length > kMaxNameLength) {
        return false;
    }
    value.data.type = static_cast<RegType>(type);
    return reader.Bytes(name_length, value.name) && reader.Bytes(data_length, value.data.bytes) &&
           reader.Literal("\n");
}

}  // namespace

std::string EncodeValues(const std::vector<NamedValue>& values) {
    std::string text(kHeader);
    text += std::to_string(values.size()) + "\n";
    for (const NamedValue& value : values) {
        text += std::to_string(static_cast<uint32_t>(value.data.type)) + " " +
                std::to_string(value.name.size()) + " " + std::to_string(value.data.bytes.size()) +
                "\n";
        text += value.name;
        text += value.data.bytes;
        text += "\n";
    }
    std::string checksum = ChecksumText(text);
    text += kEnd;
    text += checksum + "\n";
    return text;
}

std::optional<std::vector<NamedValue>> DecodeValues(std::string_view text) {
    size_t end = text.rfind(kEnd);
    if (end == std::string_view::npos ||
        text.substr(end + kEnd.size()) != ChecksumText(text.substr(0, end)) + "\n") {
        return std::nullopt;
    }

    Reader reader(text.substr(0, end));
    size_t count = 0;
    if (!reader.Literal(kHeader) || !reader.Number(count, '\n') || count > kMaxValues) {
        return std::nullopt;
    }
    std::vector<NamedValue> values;
    for (size_t i = 0; i < count; ++i) {
        if (!ReadValue(reader, values.emplace_back())) {
            return std::nullopt;
        }
    }
    if (!reader.Rest().empty()) {
        return std::nullopt;
    }
    return values;
}

}  // namespace torvex::platform
