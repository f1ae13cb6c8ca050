/*
 * Reads the ICY header lines of a radio stream and separates the metadata mixed into its body from
 * the audio. The interval that ReadIcyMetaInterval finds is the one IcyBodyReader counts by; the
 * metadata texts it passes on are in the form StreamTitleOf takes. The reader keeps its position
 * between calls, so a body may arrive in pieces of any size.
 */
#include "services/icy_metadata.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace torvex {

namespace {

// The line's value: up to its line end, control characters dropped, at most kMaxIcyText bytes.
std::string CleanText(std::string_view text) {
    std::string clean;
    for (const char c : text) {
        // Counted on the bytes kept, so dropped control characters do not use up the limit.
        if (clean.size() == kMaxIcyText) {
            break;
        }
        // Without the cast, bytes from 0x80 on would be negative where char is signed, and
        // non-ASCII text would be dropped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            clean += c;
        }
    }
    return clean;
}

std::string_view WithoutLineEnd(std::string_view line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

}  // namespace

bool ReadIcyHeader(std::string_view line, IcyStationInfo& info) {
    const std::array<std::pair<std::string_view, std::string*>, 4> keys = {{
        {"icy-name:", &info.name},
        {"icy-br:", &info.bit_rate},
        {"icy-genre:", &info.genre},
        {"icy-url:", &info.url},
    }};
    line = WithoutLineEnd(line);
    for (const auto& [key, field] : keys) {
        if (line.starts_with(key)) {
            *field = CleanText(line.substr(key.size()));
            return true;
        }
    }
    return false;
}

std::optional<uint32_t> ReadIcyMetaInterval(std::string_view line) {
    constexpr std::string_view kKey = "icy-metaint:";
    constexpr uint32_t kMaxInterval = 1u << 20;
    line = WithoutLineEnd(line);
    if (!line.starts_with(kKey)) {
        return std::nullopt;
    }
    line.remove_prefix(kKey.size());
    // std::from_chars skips no blanks itself and would refuse " 8192".
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    uint32_t interval = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), interval);
    // The whole rest of the line must be the number: "8192x" stops early and is refused, as are an
    // empty value and one too big for 32 bits. Zero passes and means a body without metadata.
    if (error != std::errc() || end != line.data() + line.size() || interval > kMaxInterval) {
        return std::nullopt;
    }
    return interval;
}

std::optional<std::string> StreamTitleOf(std::string_view meta) {
    constexpr std::string_view kKey = "StreamTitle='";
    const std::size_t start = meta.find(kKey);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view title = meta.substr(start + kKey.size());
    const std::size_t end = title.find(';');
    if (end != std::string_view::npos) {
        // For "StreamTitle='Abc';" the title starts as "Abc';", the ";" is at 4, and 3 characters
        // remain. A ";" at 0 is handled apart because end - 1 would wrap round to the largest size
        // and keep everything.
        title = title.substr(0, end == 0 ? 0 : end - 1);
    } else if (title.ends_with('\'')) {
        title.remove_suffix(1);
    }
    return CleanText(title);
}

IcyBodyReader::IcyBodyReader(uint32_t interval, AudioSink audio, MetaSink meta)
    : interval_(interval),
      audio_(std::move(audio)),
      meta_(std::move(meta)),
      audio_left_(interval) {}

void IcyBodyReader::Feed(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        if (interval_ == 0) {
            audio_(bytes);
            return;
        }
        if (audio_left_ > 0) {
            // With an interval of 8 and a first piece of 10 bytes, 8 go to the audio sink, and the
            // other 2 are read as the length byte and the first metadata byte.
            const std::size_t take = std::min<std::size_t>(audio_left_, bytes.size());
            audio_(bytes.first(take));
            audio_left_ -= static_cast<uint32_t>(take);
            bytes = bytes.subspan(take);
            continue;
        }
        if (!meta_left_) {
            // A length byte of 2 announces 32 bytes. For 0 the block is already complete: the code
            // below takes nothing and goes straight back to audio.
            meta_left_ = std::size_t{bytes.front()} * 16;
            meta_text_.clear();
            bytes = bytes.subspan(1);
        }
        // If the piece ends inside the block, the remaining count and the text so far wait for the
        // next call.
        const std::size_t take = std::min(*meta_left_, bytes.size());
        meta_text_.append(reinterpret_cast<const char*>(bytes.data()), take);
        *meta_left_ -= take;
        bytes = bytes.subspan(take);
        if (*meta_left_ == 0) {
            meta_left_.reset();
            audio_left_ = interval_;
            // The block is padded with zero bytes; an empty block repeats the last metadata.
            const std::string_view text(meta_text_.c_str());
            // The view points into meta_text_, which the next block clears, so the sink must copy
            // what it wants to keep.
            if (!text.empty()) {
                meta_(text);
            }
        }
    }
}

}  // namespace torvex
