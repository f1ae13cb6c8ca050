#include "foundation/hex_text.h"

#include <cstring>
#include <stdexcept>

#include "foundation/rijndael.h"

namespace torvex {
namespace {

constexpr int kBlockBytes = 32;
constexpr int kKeyBytes = 32;

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// The key is the text's first 32 characters as bytes, zero-filled when shorter; one 32-byte
// block, no chaining.
void SetUpCipher(Rijndael& cipher, std::string_view key_text) {
    uint8_t key[kKeyBytes] = {};
    const std::string_view used = UpToNul(key_text).substr(0, kKeyBytes);
    std::memcpy(key, used.data(), used.size());
    const uint8_t chain[kBlockBytes] = {};
    cipher.SetKey(key, kKeyBytes, chain, kKeyBytes, kBlockBytes, CIPHER_MODE_ECB, PAD_ZEROS);
    cipher.RestartChain();
}

}  // namespace

bool HexToBytes(const char* hex, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The low digit is read only after the high one proved valid, so a text that ends early
        // stops at its NUL.
        const int high = DigitValue(hex[2 * i]);
        if (high < 0) {
            return false;
        }
        const int low = DigitValue(hex[2 * i + 1]);
        if (low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

void BytesToHex(const uint8_t* bytes, size_t count, char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    text[2 * count] = '\0';
}

void DecryptHexString(std::string_view key_text, std::string_view hex_text, std::string& result) {
    result.clear();
    const std::string_view hex = UpToNul(hex_text);
    const size_t count = hex.size() / 2;
    if (count > kMaxHexCipherBytes) {
        throw std::runtime_error("");
    }
    // A bad character anywhere, the ignored odd last one included, makes the text unreadable
    // rather than half deciphered.
    uint8_t cipher_bytes[kMaxHexCipherBytes];
    if (!HexToBytes(hex.data(), cipher_bytes, count) ||
        (hex.size() % 2 == 1 && DigitValue(hex.back()) < 0)) {
        throw std::runtime_error("");
    }

    Rijndael cipher;
    SetUpCipher(cipher, key_text);
    uint8_t plain[kMaxHexCipherBytes];
    cipher.Decrypt(cipher_bytes, plain, count);
    // Plain texts were zero-filled to whole blocks; the zeros fall away here.
    result.assign(reinterpret_cast<const char*>(plain),
                  strnlen(reinterpret_cast<const char*>(plain), count));
}

void EncryptToHexString(std::string_view key_text, std::string_view plain_text,
                        std::string& result) {
    result.clear();
    const std::string_view plain = UpToNul(plain_text);
    if (plain.size() > kMaxHexPlainBytes) {
        throw std::runtime_error("");
    }

    Rijndael cipher;
    SetUpCipher(cipher, key_text);
    uint8_t buffer[kMaxHexPlainBytes];
    std::memcpy(buffer, plain.data(), plain.size());
    const size_t padded = cipher.PadBuffer(buffer, plain.size());
    uint8_t enciphered[kMaxHexPlainBytes];
    cipher.Encrypt(buffer, enciphered, padded);

    char hex[2 * kMaxHexPlainBytes + 1];
    BytesToHex(enciphered, padded, hex);
    result = hex;
}

}  // namespace torvex
