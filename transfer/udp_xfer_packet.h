#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvex {

class Blowfish;

// Every datagram of a file transfer is exactly this long: a header of nine 32-bit words in
// network byte order, then the body.
constexpr std::size_t kXferPacketSize = 1440;
constexpr std::size_t kXferHeaderSize = 36;
constexpr std::size_t kXferBodySize = kXferPacketSize - kXferHeaderSize;

// One block of the file fills one body; one section is as many blocks as one body has bits, so
// that a single status packet carries the bitmap of a whole section.
constexpr uint32_t kXferBlockSize = kXferBodySize;
constexpr uint32_t kXferSectionBlocks = kXferBodySize * 8;

constexpr uint32_t kXferMagic = 105;
constexpr uint32_t kXferKeepAliveMagic = 406;
// The missing-block count of the status that says the whole file has arrived.
constexpr uint32_t kXferFinalStatus = 0xFFFFFFFFu;
// Sizes from this on travel in the two large-size words of the announce.
constexpr uint64_t kXferLargeSize = 0x80000000u;
constexpr uint64_t kXferMaxFileSize = 0xFFFFFFFFu;

enum UdpXferFunc : uint32_t {
    XFER_ANNOUNCE = 1,
    XFER_REGISTER = 2,
    XFER_CONFIRM = 3,
    XFER_DATA = 4,
    XFER_END_OF_SECTION = 5,
    XFER_STATUS = 6,
    XFER_COMPLETE = 7,
    XFER_ABORT = 99,
};

// Reasons carried by XFER_ABORT.
inline constexpr std::string_view kXferNotInHostList = "Not in host list";
inline constexpr std::string_view kXferInvalidTxId = "Invalid txID";
inline constexpr std::string_view kXferInvalidFunction = "Invalid function";
inline constexpr std::string_view kXferErrorOpeningDataFile = "Error opening data file";
inline constexpr std::string_view kXferInvalidAnnounce = "Invalid announce";
inline constexpr std::string_view kXferNoDiskSpace = "Not enough disk space";

// One datagram with its header in host byte order. Fields a function does not use stay zero.
struct UdpXferPacket {
    uint32_t magic = kXferMagic;
    uint32_t function = 0;
    uint32_t tx_id = 0;
    uint32_t block = 0;
    uint32_t section = 0;
    uint32_t missing = 0;
    uint32_t length = 0;
    uint32_t pass = 0;
    uint32_t endpoint = 0;
    std::array<uint8_t, kXferBodySize> body{};

    static UdpXferPacket KeepAlive(uint32_t endpoint);
};

using XferWire = std::array<uint8_t, kXferPacketSize>;

// The cipher of a transfer keyed with the bytes of its key text; null for an empty key or one
// that cannot key a cipher, and then packets travel in clear.
std::unique_ptr<Blowfish> MakeXferCipher(std::string_view key);

// The wire form: header in network byte order, then the whole datagram enciphered when there is a
// cipher (each datagram chained on its own from an all-zero start).
XferWire EncodeXferPacket(const UdpXferPacket& packet, const Blowfish* cipher);
// Nothing for a datagram of any length but kXferPacketSize.
std::optional<UdpXferPacket> DecodeXferPacket(std::span<const uint8_t> wire,
                                              const Blowfish* cipher);

// What XFER_ANNOUNCE says of the file.
struct XferAnnounce {
    uint64_t size = 0;
    uint32_t blocks = 0;
    uint32_t sections = 0;
    std::string name;
    uint16_t first_limit = 1500;
    uint16_t second_limit = 1500;

    // The counts are those of the size, and the size fits the protocol.
    bool IsConsistent() const;
};

// Writes the announce body; a name longer than 299 bytes is cut.
void WriteXferAnnounce(UdpXferPacket& packet, const XferAnnounce& announce);
XferAnnounce ReadXferAnnounce(const UdpXferPacket& packet);

// The reason of XFER_ABORT, cut at its zero byte or at the end of the body.
void WriteXferAbortText(UdpXferPacket& packet, std::string_view text);
std::string ReadXferAbortText(const UdpXferPacket& packet);

// Bit i of a status bitmap stands for block i of the section; set means missing.
void SetXferMissingBit(UdpXferPacket& packet, uint32_t index);
bool IsXferMissingBit(const UdpXferPacket& packet, uint32_t index);

// How a file of a given size is cut into blocks and sections; sections count from 1.
struct XferLayout {
    static uint32_t BlockCount(uint64_t size);
    static uint32_t SectionCount(uint32_t blocks);
    static uint32_t SectionOf(uint32_t block) { return block / kXferSectionBlocks + 1; }
    // The first block of a section; for section 0 or one past the file, the block count.
    static uint32_t FirstBlock(uint32_t section, uint32_t blocks);
    // How many blocks of the file the section holds: 0 for one that is not in the file.
    static uint32_t SectionBlocks(uint32_t section, uint32_t blocks);
    // The valid data bytes of a block of the file: kXferBlockSize but for a short last block.
    static uint32_t BlockLength(uint32_t block, uint64_t size);
};

}  // namespace torvex
