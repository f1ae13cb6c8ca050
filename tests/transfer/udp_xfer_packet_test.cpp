#include "transfer/udp_xfer_packet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/blowfish.h"
#include "transfer/udp_file_sender.h"
#include "transfer/xfer_pacer.h"

namespace torvex {
namespace {

uint32_t WordAt(const XferWire& wire, std::size_t offset) {
    return (uint32_t{wire[offset]} << 24) | (uint32_t{wire[offset + 1]} << 16) |
           (uint32_t{wire[offset + 2]} << 8) | wire[offset + 3];
}

TEST(UdpXferPacketTest, StatusOfSectionTwoWithTwoMissingBlocks) {
    UdpXferPacket status;
    status.function = XFER_STATUS;
    status.tx_id = 0x01020304;
    status.section = 2;
    status.pass = 1;
    for (uint32_t block : {11232u, 11240u}) {
        SetXferMissingBit(status, block - XferLayout::FirstBlock(2, 30000));
        ++status.missing;
    }
    const XferWire wire = EncodeXferPacket(status, nullptr);

    ASSERT_EQ(wire.size(), 1440u);
    EXPECT_EQ(WordAt(wire, 0), 105u);
    EXPECT_EQ(WordAt(wire, 4), 6u);
    EXPECT_EQ(WordAt(wire, 8), 0x01020304u);
    EXPECT_EQ(WordAt(wire, 16), 2u);
    EXPECT_EQ(WordAt(wire, 20), 2u);
    EXPECT_EQ(WordAt(wire, 28), 1u);
    EXPECT_EQ(wire[36], 1);
    EXPECT_EQ(wire[37], 1);
    for (std::size_t i = 38; i < wire.size(); ++i) {
        ASSERT_EQ(wire[i], 0) << "byte " << i;
    }
}

TEST(UdpXferPacketTest, AnnounceCarriesLargeSizesInBothHighWords) {
    struct Case {
        uint64_t size;
        uint32_t at_36;
        uint32_t at_756;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1000, 1000, 0},
        {0x7FFFFFFF, 0x7FFFFFFF, 0},
        {0x80000000, 0, 0x80000000},
        {0xFFFFFFFF, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        UdpXferPacket packet;
        packet.function = XFER_ANNOUNCE;
        const uint32_t blocks = XferLayout::BlockCount(c.size);
        WriteXferAnnounce(packet, {c.size, blocks, XferLayout::SectionCount(blocks), "a.txt"});
        const XferWire wire = EncodeXferPacket(packet, nullptr);
        EXPECT_EQ(WordAt(wire, 36), c.at_36) << c.size;
        EXPECT_EQ(WordAt(wire, 756), c.at_756) << c.size;
        EXPECT_EQ(WordAt(wire, 760), c.at_756) << c.size;
        EXPECT_EQ(WordAt(wire, 752), 0x05DC05DCu) << "both limits 1500";
        EXPECT_EQ(std::memcmp(wire.data() + 452, "a.txt", 6), 0);

        const XferAnnounce read = ReadXferAnnounce(*DecodeXferPacket(wire, nullptr));
        EXPECT_EQ(read.size, c.size);
        EXPECT_EQ(read.blocks, blocks);
        EXPECT_EQ(read.name, "a.txt");
        EXPECT_TRUE(read.IsConsistent());
    }
}

TEST(UdpXferPacketTest, AnnounceReadingIsBoundedAndDefaultsZeroLimits) {
    UdpXferPacket packet;
    packet.body.fill('x');
    const XferAnnounce read = ReadXferAnnounce(packet);
    EXPECT_EQ(read.name.size(), 300u) << "an unterminated name stops at its field";
    EXPECT_FALSE(read.IsConsistent());

    UdpXferPacket zero;
    WriteXferAnnounce(zero, {0, 0, 0, std::string(400, 'n'), 0, 0});
    const XferAnnounce defaults = ReadXferAnnounce(zero);
    EXPECT_EQ(defaults.name.size(), 299u);
    EXPECT_EQ(defaults.first_limit, 1500);
    EXPECT_EQ(defaults.second_limit, 1500);
}

TEST(UdpXferPacketTest, AnnouncedCountsMustMatchTheSize) {
    struct Case {
        XferAnnounce announce;
        bool consistent;
    };
    const Case cases[] = {
        {{0, 0, 0, ""}, true},
        {{0, 1, 1, ""}, false},
        {{1404, 1, 1, ""}, true},
        {{1405, 1, 1, ""}, false},
        {{15769728, 11232, 1, ""}, true},
        {{15769729, 11233, 1, ""}, false},
        {{15769729, 11233, 2, ""}, true},
        {{0x100000000ull, 3059094, 273, ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.announce.IsConsistent(), c.consistent) << c.announce.size;
    }
}

TEST(UdpXferPacketTest, BlocksAndSectionsOfASize) {
    struct Case {
        uint64_t size;
        uint32_t blocks;
        uint32_t sections;
        uint32_t last_section_blocks;
        uint32_t last_block_length;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {1000, 1, 1, 1, 1000},
        {1404, 1, 1, 1, 1404},
        {15769728, 11232, 1, 11232, 1404},
        {2ull * 11232 * 1404 + 100, 22465, 3, 1, 100},
        {0xFFFFFFFF, 3059094, 273, 3990, 723},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XferLayout::BlockCount(c.size), c.blocks) << c.size;
        EXPECT_EQ(XferLayout::SectionCount(c.blocks), c.sections) << c.size;
        EXPECT_EQ(XferLayout::SectionBlocks(c.sections, c.blocks), c.last_section_blocks) << c.size;
        if (c.blocks > 0) {
            EXPECT_EQ(XferLayout::BlockLength(c.blocks - 1, c.size), c.last_block_length) << c.size;
        }
    }
    EXPECT_EQ(XferLayout::SectionOf(11231), 1u);
    EXPECT_EQ(XferLayout::SectionOf(11232), 2u);
    EXPECT_EQ(XferLayout::FirstBlock(2, 22465), 11232u);
    EXPECT_EQ(XferLayout::SectionBlocks(0, 22465), 0u) << "no section 0";
    EXPECT_EQ(XferLayout::SectionBlocks(4, 22465), 0u) << "no section past the file";
    EXPECT_EQ(XferLayout::SectionBlocks(0xFFFFFFFF, 22465), 0u);
}

TEST(UdpXferPacketTest, GapsAndBudgetsBySpeedClass) {
    struct Case {
        int32_t speed_class;
        int32_t kbit;
        int64_t gap_us;
    };
    const Case cases[] = {
        {0, 32, 351562}, {1, 128, 87890}, {2, 768, 14648},  {3, 1024, 10986},
        {4, 8192, 1373}, {7, 8192, 1373}, {-1, 8192, 1373},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XferSpeedOfClass(c.speed_class), c.kbit) << c.speed_class;
        EXPECT_EQ(XferPacketGap(c.kbit).count(), c.gap_us) << c.speed_class;
    }
    EXPECT_EQ(XferTimeBudget(1 << 20, 32).count(), 1536);
    EXPECT_EQ(XferTimeBudget(10000, 32).count(), 14);
    EXPECT_EQ(XferTimeBudget(10000, 128).count(), 10);
    EXPECT_EQ(XferTimeBudget(10000, 1024).count(), 10);
    // The fastest pace may meet a slower link: its budget is that of 1024 kbit/s.
    EXPECT_EQ(XferTimeBudget(20 << 20, 8192).count(), XferTimeBudget(20 << 20, 1024).count());
    EXPECT_EQ(XferTimeBudget(20 << 20, 1024).count(), 960);
    EXPECT_EQ(XferTimeBudget(0xFFFFFFFF, 32).count(), 6291455) << "no overflow";
}

TEST(UdpXferPacketTest, KeyedPacketsRoundTripAndDifferFromClear) {
    const auto cipher = MakeXferCipher("0123456789ABCDEF");
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(MakeXferCipher(""), nullptr);

    UdpXferPacket data;
    data.function = XFER_DATA;
    data.tx_id = 77;
    data.block = 5;
    data.section = 1;
    data.length = 1404;
    data.pass = 2;
    data.endpoint = 9;
    for (std::size_t i = 0; i < data.body.size(); ++i) {
        data.body[i] = static_cast<uint8_t>(i * 7);
    }
    const XferWire clear = EncodeXferPacket(data, nullptr);
    const XferWire keyed = EncodeXferPacket(data, cipher.get());
    EXPECT_NE(clear, keyed);

    const auto back = DecodeXferPacket(keyed, cipher.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(EncodeXferPacket(*back, nullptr), clear);

    // Each datagram is chained on its own: the same packet enciphers the same way every time.
    EXPECT_EQ(EncodeXferPacket(data, cipher.get()), keyed);
    const auto other = MakeXferCipher("FEDCBA9876543210");
    EXPECT_NE(DecodeXferPacket(keyed, other.get())->magic, kXferMagic);
}

TEST(UdpXferPacketTest, KeyEnciphersTheWireFormWithChainedBlowfish) {
    const std::string key = "0123456789ABCDEF";
    UdpXferPacket packet = UdpXferPacket::KeepAlive(3);
    XferWire expected = EncodeXferPacket(packet, nullptr);
    Blowfish(key.data(), key.size()).Encrypt(expected.data(), expected.size(), CIPHER_MODE_CBC);
    EXPECT_EQ(EncodeXferPacket(packet, MakeXferCipher(key).get()), expected);
}

TEST(UdpXferPacketTest, OnlyWholeDatagramsDecode) {
    std::vector<uint8_t> bytes(1441, 0);
    for (std::size_t length : {0u, 36u, 1439u, 1441u}) {
        EXPECT_FALSE(DecodeXferPacket(std::span(bytes.data(), length), nullptr)) << length;
    }
    EXPECT_TRUE(DecodeXferPacket(std::span(bytes.data(), 1440), nullptr));
}

TEST(UdpXferPacketTest, AbortTextsAreCutAtTheirZeroByte) {
    UdpXferPacket abort;
    WriteXferAbortText(abort, kXferNotInHostList);
    EXPECT_EQ(ReadXferAbortText(abort), "Not in host list");
    abort.body.fill('z');
    EXPECT_EQ(ReadXferAbortText(abort).size(), kXferBodySize);
}

TEST(UdpXferPacketTest, PathBaseNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/report.doc", "report.doc"},
        {"report.doc", "report.doc"},
        {"/home/u/dir//", "dir"},
        {"", "."},
        {"/", "."},
        {"a/b\\c", "b\\c"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(PathBaseName(path), name) << path;
    }
}

}  // namespace
}  // namespace torvex
