// The text helpers over hostile bytes: the input is split into a text and two further texts at
// its first two NULs (a pattern and a replacement), as the callers hand them over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"

namespace {

// The bytes up to the next NUL (or the end), and data moved behind it.
std::string_view NextPart(std::string_view& data) {
    const std::size_t end = data.find('\0');
    std::string_view part = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const std::string text(NextPart(data));
    const std::string what(NextPart(data));
    const std::string with(data);

    std::string replaced = text;
    torvex::ReplaceAll(replaced, what, with);
    // A message with three values, each run over the result of the one before.
    static const bool loaded = (torvex::LoadStrings(), true);
    (void)loaded;
    torvex::GetString(10148, text, what, with);

    std::string html = text;
    torvex::StripHtml(html, true);
    std::string trimmed = text;
    torvex::Trim(trimmed, with.c_str());
    torvex::UrlEncode(text);
    torvex::Base64Decode(text);
    torvex::Base64Encode(text.data(), text.size());
    std::vector<std::string> fields;
    torvex::SplitString(fields, text.c_str(), ',');
    std::string first;
    std::string rest;
    torvex::SplitAtSpace(text, first, rest);
    torvex::StartsWithNoCase(text, what);
    torvex::EqualsNoCase(text, what, 1);
    torvex::IsAllDigits(text);
    return 0;
}
