#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 texts counted in characters (code points), as the text controls count positions.
namespace torvex::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character at text[pos], moving pos past it. A byte that begins no valid sequence (also an
// overlong form, a surrogate or a value above U+10FFFF) is U+FFFD and one byte long.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Appends the character's UTF-8 form; surrogates and values above U+10FFFF append U+FFFD.
void AppendUtf8(std::string& text, char32_t character);

// The number of characters, every invalid byte counting as one.
std::size_t Utf8Length(std::string_view text);

// The byte offset of the character at that position; the text's size when it has fewer.
std::size_t Utf8Offset(std::string_view text, std::size_t characters);

}  // namespace torvex::platform
