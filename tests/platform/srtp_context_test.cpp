/*
 * Compares SRTP output byte for byte with recorded libsrtp packets, then sends the same packets
 * back through a receiving context. Sender and receiver share one key string but keep separate
 * state, and both see the RTP packets in sequence order across the wrap from 0xFFFF to 0.
 * Protecting and unprotecting change the vector in place, so copies of the sealed bytes are taken
 * before the receiver opens them. The whole exchange runs once for each tag length in the table.
 */
#include "platform/voice/srtp_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/voice/srtp_primitives.h"
#include "tests/support/hex_bytes.h"

namespace torvex::platform {
namespace {

// The header is fixed apart from the sequence number, and the 20 payload bytes count up from its
// low byte, wrapping at 256. The recorded packets were made from exactly these bytes, so a change
// here invalidates the table.
std::vector<uint8_t> PlainRtp(uint16_t sequence) {
    std::vector<uint8_t> packet = {0x80,
                                   0x00,
                                   static_cast<uint8_t>(sequence >> 8),
                                   static_cast<uint8_t>(sequence),
                                   0,
                                   0,
                                   0x10,
                                   0x20,
                                   0xCA,
                                   0xFE,
                                   0xBA,
                                   0xBE};
    for (int byte = 0; byte < 20; ++byte) {
        packet.push_back(static_cast<uint8_t>(sequence + byte));
    }
    return packet;
}

std::vector<uint8_t> PlainRtcp() {
    std::vector<uint8_t> packet = {0x81, 0xC8, 0x00, 0x06, 0xCA, 0xFE, 0xBA, 0xBE};
    // The length field of 6 means seven 32-bit words, so the packet must be 28 bytes long for the
    // header to be true.
    packet.resize(28, 7);
    return packet;
}

// The 30 characters are used as 16 bytes of master key followed by 14 bytes of salt, the sizes for
// AES-128 in SRTP.
const std::string kMasterKeyAndSalt = "0123456789abcdef0123456789abcd";

// What libsrtp sent for these packets under that key with the primitives it is built with: the
// last packet of a roll-over of the sequence number, the first after it, and a report.
struct Sealed {
    // This length applies to RTP alone: the report is the same in both entries, while the shorter
    // RTP packets are the longer ones without their last six bytes.
    int tag_bytes;
    std::string rtp_before_wrap;
    std::string rtp_after_wrap;
    std::string rtcp;
};

const Sealed kSealed[] = {
    {10, "8000FFFF00001020CAFEBABEB66138B20CA855E6118ED24FD71DDE8D8A4BB808F2E0D9E0CD4605B8B309",
     "8000000000001020CAFEBABE9B5F74010B3EBE92A2B92FE92B3107019C46D496E5B97464845BF911EAD4",
     "81C80006CAFEBABEC5BF619C6E86CBC59775845C9F59823F6AC14BE980000001FE2CBF340F27989AC87E"},
    {4, "8000FFFF00001020CAFEBABEB66138B20CA855E6118ED24FD71DDE8D8A4BB808F2E0D9E0",
     "8000000000001020CAFEBABE9B5F74010B3EBE92A2B92FE92B3107019C46D496E5B97464",
     "81C80006CAFEBABEC5BF619C6E86CBC59775845C9F59823F6AC14BE980000001FE2CBF340F27989AC87E"},
};

TEST(SrtpContextTest, LibsrtpTakesTheLibcryptoPrimitivesAfterItsOwnTestsOfThem) {
    ASSERT_TRUE(SrtpContext::Create(SrtpContext::Direction::kSend, kMasterKeyAndSalt, 10));
    EXPECT_TRUE(UseLibcryptoForSrtp());
}

TEST(SrtpContextTest, PacketsAreThoseOfLibsrtpsOwnPrimitivesAndComeBackOnlyOnce) {
    for (const Sealed& sealed : kSealed) {
        SCOPED_TRACE(sealed.tag_bytes);
        auto sender =
            SrtpContext::Create(SrtpContext::Direction::kSend, kMasterKeyAndSalt, sealed.tag_bytes);
        auto receiver = SrtpContext::Create(SrtpContext::Direction::kReceive, kMasterKeyAndSalt,
                                            sealed.tag_bytes);
        ASSERT_TRUE(sender && receiver);

        std::vector<uint8_t> before = PlainRtp(0xFFFF);
        std::vector<uint8_t> after = PlainRtp(0);
        std::vector<uint8_t> report = PlainRtcp();
        // The order matters. The roll-over counter is not in the packet, so the sender has to see
        // 0xFFFF before 0 to seal the second packet with the next counter value.
        ASSERT_TRUE(sender->ProtectRtp(before));
        ASSERT_TRUE(sender->ProtectRtp(after));
        ASSERT_TRUE(sender->ProtectRtcp(report));
        EXPECT_EQ(before, test::FromHex(sealed.rtp_before_wrap));
        EXPECT_EQ(after, test::FromHex(sealed.rtp_after_wrap));
        EXPECT_EQ(report, test::FromHex(sealed.rtcp));

        std::vector<uint8_t> forged = after;
        // Flipping one bit in the last byte damages the authentication tag and leaves header and
        // payload alone. The refusal must also leave the replay state untouched, since the genuine
        // packet with the same sequence number is accepted below.
        forged.back() ^= 1;
        EXPECT_FALSE(receiver->UnprotectRtp(forged));
        std::vector<uint8_t> replayed = before;
        ASSERT_TRUE(receiver->UnprotectRtp(before));
        ASSERT_TRUE(receiver->UnprotectRtp(after));
        ASSERT_TRUE(receiver->UnprotectRtcp(report));
        EXPECT_EQ(before, PlainRtp(0xFFFF));
        EXPECT_EQ(after, PlainRtp(0));
        EXPECT_EQ(report, PlainRtcp());
        // These are the intact bytes of a packet already taken, so the tag is right and the
        // refusal comes from replay protection.
        EXPECT_FALSE(receiver->UnprotectRtp(replayed));
    }
}

}  // namespace
}  // namespace torvex::platform
