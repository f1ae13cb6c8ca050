#include "net/forwarding_header.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/blowfish.h"

namespace torvex {
namespace {

using Header = std::array<unsigned char, kForwardingHeaderSize>;

// Every relay key is 16 bytes of key material; a shorter text is filled up with zero bytes.
std::array<char, 16> KeyMaterial(std::string_view key) {
    std::array<char, 16> material{};
    std::copy_n(key.begin(), std::min(key.size(), material.size()), material.begin());
    return material;
}

void PutWord(Header& header, std::size_t offset, uint32_t value) {
    const uint32_t big_endian = htonl(value);
    std::memcpy(header.data() + offset, &big_endian, 4);
}

uint32_t WordAt(const Header& header, std::size_t offset) {
    uint32_t big_endian = 0;
    std::memcpy(&big_endian, header.data() + offset, 4);
    return ntohl(big_endian);
}

std::string DottedAt(const Header& header, std::size_t offset) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, header.data() + offset, text, sizeof text);
    return text;
}

}  // namespace

Blowfish ForwardingCipher(std::string_view relay_key) {
    const auto key = KeyMaterial(relay_key);
    return Blowfish(key.data(), key.size());
}

std::string EncodeForwardingHeader(const ForwardingTarget& target, std::string_view relay_key) {
    return EncodeForwardingHeader(target, ForwardingCipher(relay_key));
}

std::string EncodeForwardingHeader(const ForwardingTarget& target, const Blowfish& relay_cipher) {
    Header header{};
    inet_pton(AF_INET, target.stun_address.c_str(), header.data());
    PutWord(header, 4, target.stun_port);
    inet_pton(AF_INET, target.peer_address.c_str(), header.data() + 8);
    PutWord(header, 12, target.peer_port);
    relay_cipher.Encrypt(header.data(), header.size(), CIPHER_MODE_CBC);
    return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

std::optional<ForwardingTarget> DecodeForwardingHeader(std::string_view datagram,
                                                       std::string_view relay_key) {
    if (datagram.size() < kForwardingHeaderSize) {
        return std::nullopt;
    }
    return DecodeForwardingHeader(datagram, ForwardingCipher(relay_key));
}

std::optional<ForwardingTarget> DecodeForwardingHeader(std::string_view datagram,
                                                       const Blowfish& relay_cipher) {
    if (datagram.size() < kForwardingHeaderSize) {
        return std::nullopt;
    }
    Header header{};
    std::memcpy(header.data(), datagram.data(), header.size());
    relay_cipher.Decrypt(header.data(), header.size(), CIPHER_MODE_CBC);
    if (std::any_of(header.begin() + 16, header.end(),
                    [](unsigned char byte) { return byte != 0; })) {
        return std::nullopt;
    }
    return ForwardingTarget{DottedAt(header, 0), WordAt(header, 4), DottedAt(header, 8),
                            WordAt(header, 12)};
}

}  // namespace torvex
