#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// Default values of the two key settings. The configuration texts are enciphered with the first,
// the remembered sign-in data in the settings with the second. Only the first 32 characters of a
// key text take part.
inline constexpr char kDefaultConfigurationKey[] =
    "4B604CDF5A36B268E5C273C728530D2329B223DB38CDB6B9CC7C95885F34399DAB0319B38A38720B51A7FE7A1D5296"
    "18";
inline constexpr char kDefaultSettingsKey[] =
    "CA0BB21578511895430DD479C6F4C11713AD50BF9E1700C3D57B01011387B3E336271123DB5BAD5E00B1320F89E7BE"
    "BB";

// The longest texts the hex-text functions take: 512 plain bytes, 1024 enciphered bytes.
inline constexpr size_t kMaxHexPlainBytes = 512;
inline constexpr size_t kMaxHexCipherBytes = 1024;

// Converts the first count pairs of hex into bytes: digits "0".."9" and "A".."F", high nibble
// first. Stops at the first pair holding anything else (lower case included) and answers false,
// with the bytes before it written and the rest untouched.
bool HexToBytes(const char* hex, uint8_t* bytes, size_t count);

// Writes 2 * count upper-case hexadecimal digits and a terminating NUL.
void BytesToHex(const uint8_t* bytes, size_t count, char* text);

// Both texts are read as C strings (up to a NUL). Deciphers a text of upper-case hex digits (an
// odd last digit is ignored) and answers the plain text up to its first zero byte. Throws
// std::runtime_error, leaving result empty, when the text is empty, not whole 32-byte blocks,
// holds a character other than "0".."9" and "A".."F", or is over kMaxHexCipherBytes.
void DecryptHexString(std::string_view key_text, std::string_view hex_text, std::string& result);

// Enciphers the text, zero-filled to whole 32-byte blocks, into upper-case hex digits. Throws
// std::runtime_error, leaving result empty, for an empty text or one over kMaxHexPlainBytes.
void EncryptToHexString(std::string_view key_text, std::string_view plain_text,
                        std::string& result);

}  // namespace torvex
