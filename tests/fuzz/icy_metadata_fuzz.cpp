// Reads arbitrary bytes as a radio station's answer: the first byte sets the metadata interval,
// the second the size of the pieces the body arrives in; the rest is read as header lines and as
// the body, whose metadata texts are searched for titles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/icy_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t interval = data[0];
    const std::size_t piece = data[1] + 1u;
    const std::span<const uint8_t> rest(data + 2, size - 2);

    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    torvex::IcyStationInfo info;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
        torvex::ReadIcyHeader(line, info);
        torvex::ReadIcyMetaInterval(line);
        at += line.size();
    }

    torvex::IcyBodyReader reader(
        interval, [](std::span<const uint8_t>) {},
        [](std::string_view meta) { torvex::StreamTitleOf(meta); });
    for (std::size_t at = 0; at < rest.size(); at += piece) {
        reader.Feed(rest.subspan(at, std::min(piece, rest.size() - at)));
    }
    return 0;
}
