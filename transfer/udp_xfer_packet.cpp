#include "transfer/udp_xfer_packet.h"

#include <algorithm>
#include <cstring>

#include "foundation/blowfish.h"

namespace torvex {
namespace {

// Offsets inside the whole datagram, as the announce body is laid out.
constexpr std::size_t kAnnounceSize = 36;
constexpr std::size_t kAnnounceBlocks = 40;
constexpr std::size_t kAnnounceSections = 44;
constexpr std::size_t kAnnounceName = 452;
constexpr std::size_t kAnnounceNameField = 300;
constexpr std::size_t kAnnounceFirstLimit = 752;
constexpr std::size_t kAnnounceSecondLimit = 754;
constexpr std::size_t kAnnounceLargeSize = 756;
constexpr std::size_t kAnnounceLargeSizeCopy = 760;

uint8_t* BodyAt(UdpXferPacket& packet, std::size_t offset) {
    return packet.body.data() + (offset - kXferHeaderSize);
}

const uint8_t* BodyAt(const UdpXferPacket& packet, std::size_t offset) {
    return packet.body.data() + (offset - kXferHeaderSize);
}

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t GetWord(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) |
           uint32_t{at[3]};
}

void PutShort(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint16_t GetShort(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// The text up to its zero byte, never past max bytes.
std::string TextAt(const uint8_t* at, std::size_t max) {
    const auto* end = std::find(at, at + max, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));
}

void PutText(uint8_t* at, std::size_t field, std::string_view text) {
    const std::size_t length = std::min(text.size(), field - 1);
    std::memcpy(at, text.data(), length);
    std::memset(at + length, 0, field - length);
}

}  // namespace

UdpXferPacket UdpXferPacket::KeepAlive(uint32_t endpoint) {
    UdpXferPacket packet;
    packet.magic = kXferKeepAliveMagic;
    packet.endpoint = endpoint;
    return packet;
}

std::unique_ptr<Blowfish> MakeXferCipher(std::string_view key) {
    if (key.empty()) {
        return nullptr;
    }
    try {
        return std::make_unique<Blowfish>(key.data(), key.size());
    } catch (const BlowfishError&) {
        return nullptr;
    }
}

XferWire EncodeXferPacket(const UdpXferPacket& packet, const Blowfish* cipher) {
    XferWire wire{};
    const uint32_t header[] = {packet.magic,  packet.function, packet.tx_id,
                               packet.block,  packet.section,  packet.missing,
                               packet.length, packet.pass,     packet.endpoint};
    for (std::size_t i = 0; i < std::size(header); ++i) {
        PutWord(wire.data() + 4 * i, header[i]);
    }
    std::memcpy(wire.data() + kXferHeaderSize, packet.body.data(), kXferBodySize);
    if (cipher != nullptr) {
        cipher->Encrypt(wire.data(), wire.size(), CIPHER_MODE_CBC);
    }
    return wire;
}

std::optional<UdpXferPacket> DecodeXferPacket(std::span<const uint8_t> wire,
                                              const Blowfish* cipher) {
    if (wire.size() != kXferPacketSize) {
        return std::nullopt;
    }
    XferWire clear;
    std::memcpy(clear.data(), wire.data(), kXferPacketSize);
    if (cipher != nullptr) {
        cipher->Decrypt(clear.data(), clear.size(), CIPHER_MODE_CBC);
    }
    UdpXferPacket packet;
    uint32_t* header[] = {&packet.magic,  &packet.function, &packet.tx_id,
                          &packet.block,  &packet.section,  &packet.missing,
                          &packet.length, &packet.pass,     &packet.endpoint};
    for (std::size_t i = 0; i < std::size(header); ++i) {
        *header[i] = GetWord(clear.data() + 4 * i);
    }
    std::memcpy(packet.body.data(), clear.data() + kXferHeaderSize, kXferBodySize);
    return packet;
}

bool XferAnnounce::IsConsistent() const {
    return size <= kXferMaxFileSize && blocks == XferLayout::BlockCount(size) &&
           sections == XferLayout::SectionCount(blocks);
}

void WriteXferAnnounce(UdpXferPacket& packet, const XferAnnounce& announce) {
    const bool large = announce.size >= kXferLargeSize;
    const auto size = static_cast<uint32_t>(announce.size);
    PutWord(BodyAt(packet, kAnnounceSize), large ? 0 : size);
    PutWord(BodyAt(packet, kAnnounceBlocks), announce.blocks);
    PutWord(BodyAt(packet, kAnnounceSections), announce.sections);
    PutText(BodyAt(packet, kAnnounceName), kAnnounceNameField, announce.name);
    PutShort(BodyAt(packet, kAnnounceFirstLimit), announce.first_limit);
    PutShort(BodyAt(packet, kAnnounceSecondLimit), announce.second_limit);
    PutWord(BodyAt(packet, kAnnounceLargeSize), large ? size : 0);
    PutWord(BodyAt(packet, kAnnounceLargeSizeCopy), large ? size : 0);
}

XferAnnounce ReadXferAnnounce(const UdpXferPacket& packet) {
    XferAnnounce announce;
    announce.size = GetWord(BodyAt(packet, kAnnounceSize));
    if (announce.size == 0) {
        announce.size = GetWord(BodyAt(packet, kAnnounceLargeSize)) |
                        GetWord(BodyAt(packet, kAnnounceLargeSizeCopy));
    }
    announce.blocks = GetWord(BodyAt(packet, kAnnounceBlocks));
    announce.sections = GetWord(BodyAt(packet, kAnnounceSections));
    announce.name = TextAt(BodyAt(packet, kAnnounceName), kAnnounceNameField);
    const uint16_t first = GetShort(BodyAt(packet, kAnnounceFirstLimit));
    const uint16_t second = GetShort(BodyAt(packet, kAnnounceSecondLimit));
    announce.first_limit = first == 0 ? 1500 : first;
    announce.second_limit = second == 0 ? 1500 : second;
    return announce;
}

void WriteXferAbortText(UdpXferPacket& packet, std::string_view text) {
    PutText(packet.body.data(), kXferBodySize, text);
}

std::string ReadXferAbortText(const UdpXferPacket& packet) {
    return TextAt(packet.body.data(), kXferBodySize);
}

void SetXferMissingBit(UdpXferPacket& packet, uint32_t index) {
    packet.body[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
}

bool IsXferMissingBit(const UdpXferPacket& packet, uint32_t index) {
    return (packet.body[index / 8] & (1u << (index % 8))) != 0;
}

uint32_t XferLayout::BlockCount(uint64_t size) {
    return static_cast<uint32_t>((size + kXferBlockSize - 1) / kXferBlockSize);
}

uint32_t XferLayout::SectionCount(uint32_t blocks) {
    return static_cast<uint32_t>((uint64_t{blocks} + kXferSectionBlocks - 1) / kXferSectionBlocks);
}

uint32_t XferLayout::FirstBlock(uint32_t section, uint32_t blocks) {
    if (section == 0) {
        return blocks;
    }
    const uint64_t first = uint64_t{section - 1} * kXferSectionBlocks;
    return static_cast<uint32_t>(std::min<uint64_t>(first, blocks));
}

uint32_t XferLayout::SectionBlocks(uint32_t section, uint32_t blocks) {
    const uint32_t first = FirstBlock(section, blocks);
    return std::min(blocks - first, kXferSectionBlocks);
}

uint32_t XferLayout::BlockLength(uint32_t block, uint64_t size) {
    const uint64_t start = uint64_t{block} * kXferBlockSize;
    if (start >= size) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size - start, kXferBlockSize));
}

}  // namespace torvex
