/*
 * Checks the datagram format of the punch transport, in clear and under a session key.
 * EncodePunchDatagram writes header and payload into a wire buffer, and DecodePunchDatagram gives
 * them back or returns nothing when the bytes do not hold up. DSPunchPayloads offers a second way
 * to the same bytes: Prepare enciphers chunks ahead, and Seal then completes one with its header.
 * Prepare, Seal and the decoder must all be given the same key.
 */
#include "deskshare/ds_punch_datagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvex {
namespace {

// Encodes a payload of 1, 2, 3 and so on, wrapping after 255, and returns only the bytes of the
// wire buffer that were used. The byte at index i is i + 1 modulo 256, which the round trip relies
// on.
std::vector<uint8_t> Encode(const DSPunchHeader& header, std::size_t payload_size,
                            const DSPunchCipher* cipher) {
    std::vector<uint8_t> payload(payload_size);
    std::iota(payload.begin(), payload.end(), uint8_t{1});
    DSPunchWire wire;
    const std::size_t length = EncodePunchDatagram(header, payload, cipher, wire);
    return {wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(DSPunchDatagramTest, RoundTripsInClearAndKeyed) {
    const DSPunchCipher cipher("0123456789abcdef");
    // The length field is left 0 here. Encoding fills it in from the payload, as the decoded
    // header shows.
    const DSPunchHeader header{7, 1765700000, 999999, PUNCH_DATA, 0, 3};
    // The cast gives both list elements the same type; a bare nullptr beside &cipher would not
    // compile.
    for (const DSPunchCipher* key : {static_cast<const DSPunchCipher*>(nullptr), &cipher}) {
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{5}, std::size_t{168}, kPunchMaxPayload}) {
            SCOPED_TRACE(size);
            std::vector<uint8_t> wire = Encode(header, size, key);
            // Under a key the payload is padded to a multiple of 8 and the check follows. Five
            // bytes give 24 + 8 + 16 = 48, while 168 need no padding and give 208.
            const std::size_t expected =
                key == nullptr ? 24 + size : 24 + (size + 7) / 8 * 8 + kPunchCheckSize;
            EXPECT_EQ(wire.size(), expected);
            const auto datagram = DecodePunchDatagram(wire, key);
            ASSERT_TRUE(datagram.has_value());
            EXPECT_EQ(datagram->header.sequence, 7u);
            EXPECT_EQ(datagram->header.microseconds, 999999u);
            EXPECT_EQ(datagram->header.type, PUNCH_DATA);
            EXPECT_EQ(datagram->header.payload_length, size);
            EXPECT_EQ(datagram->header.transport_id, 3u);
            ASSERT_EQ(datagram->payload.size(), size);
            // An empty payload has no last byte, and size - 1 would wrap around.
            if (size > 0) {
                EXPECT_EQ(datagram->payload[size - 1], static_cast<uint8_t>(size));
            }
        }
    }
}

// The check is HMAC-SHA-256 (cut to 16 bytes) under HMAC-SHA-256(session key, label): what every
// peer computes, checked one after another through one cipher, as a session does.
TEST(DSPunchDatagramTest, CheckIsTheKeyedDigestThatPeersCompute) {
    const DSPunchCipher cipher("0123456789abcdef");
    // The 24-byte input comes again after the 1440-byte one: a check must leave nothing behind in
    // the cipher that alters the next.
    const std::pair<std::size_t, const char*> expected[] = {
        {0, "e08ff4243f6535de9b29e71070c97fae"},
        {24, "1c31f40779d2701a49d35cfff64f52a6"},
        {1440, "db717f46af89a65f61e8a4f81b3be882"},
        {24, "1c31f40779d2701a49d35cfff64f52a6"},
    };
    for (const auto& [size, hex] : expected) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        std::string text;
        for (const uint8_t byte : cipher.Check(bytes)) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        EXPECT_EQ(text, hex);
    }
}

TEST(DSPunchDatagramTest, DropsWhatIsShortLyingOrNotAuthentic) {
    const DSPunchCipher cipher("0123456789abcdef");
    const DSPunchCipher other("fedcba9876543210");
    const DSPunchHeader header{1, 0, 0, PUNCH_DATA, 0, 0};
    struct Case {
        const char* what;
        const DSPunchCipher* sent_with;
        const DSPunchCipher* read_with;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Makes a function that overwrites bytes 16 to 19, the header's payload length, lowest byte
    // first. The length is captured by value because the returned function outlives this call.
    const auto set_length = [](uint32_t length) {
        return [length](std::vector<uint8_t>& wire) {
            for (int i = 0; i < 4; ++i) {
                wire[16 + i] = static_cast<uint8_t>(length >> (8 * i));
            }
        };
    };
    // Each case starts from a 100-byte payload, 124 bytes in clear or 144 under a key. A length of
    // 101 thus claims one byte more than arrived. The fourth case is sent in clear and read with a
    // key: a keyed reader must not accept it. Byte 30 lies in the payload, so changing it must
    // make the check fail.
    const Case cases[] = {
        {"shorter than a header", nullptr, nullptr, [](auto& wire) { wire.resize(23); }},
        {"length beyond the payload", nullptr, nullptr, set_length(101)},
        {"length beyond a chunk", nullptr, nullptr,
         [&](auto& wire) {
             // The wire is made long enough for the claimed length, so only the limit on a chunk
             // can cause the refusal.
             wire.resize(24 + kPunchMaxPayload + 8);
             set_length(kPunchMaxPayload + 1)(wire);
         }},
        {"keyed, read in clear's place", nullptr, &cipher, [](auto&) {}},
        {"another key", &other, &cipher, [](auto&) {}},
        {"one bit changed", &cipher, &cipher, [](auto& wire) { wire[30] ^= 1; }},
        {"check cut short", &cipher, &cipher, [](auto& wire) { wire.pop_back(); }},
        {"only a check", &cipher, &cipher,
         [](auto& wire) { wire.erase(wire.begin(), wire.end() - kPunchCheckSize); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> wire = Encode(header, 100, c.sent_with);
        c.spoil(wire);
        EXPECT_FALSE(DecodePunchDatagram(wire, c.read_with).has_value());
    }
}

// A send's chunks, enciphered a few at a time ahead of their datagrams, go out as each chunk
// encoded alone would, also when one is sent again with a new stamp.
TEST(DSPunchDatagramTest, ChunksPreparedAheadGoOutAsEachEncodedAlone) {
    const DSPunchCipher cipher("0123456789abcdef");
    // Six full chunks and a last one of 13 bytes, which also covers a short chunk that needs
    // padding.
    std::vector<uint8_t> data(6 * kPunchMaxPayload + 13);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The second term keeps the pattern from repeating every 256 bytes, so bytes taken from a
        // wrong offset would show.
        data[i] = static_cast<uint8_t>(i * 13 + i / 251);
    }
    for (const DSPunchCipher* key : {static_cast<const DSPunchCipher*>(nullptr), &cipher}) {
        DSPunchPayloads payloads;
        for (std::size_t offset = 0; offset < data.size(); offset += kPunchMaxPayload) {
            SCOPED_TRACE(::testing::Message() << (key ? "keyed" : "clear") << ", at " << offset);
            // One Prepare covers several chunks from this offset on, so it is called again only
            // when the loop has passed those it holds.
            if (!payloads.Holds(offset)) {
                payloads.Prepare(data, offset, key);
            }
            ASSERT_TRUE(payloads.Holds(offset));
            const auto chunk =
                std::span(data).subspan(offset, std::min(kPunchMaxPayload, data.size() - offset));
            // The same prepared chunk is sealed twice with different stamps. The first Seal must
            // leave the payload fit for the second, as a retransmission needs.
            for (const uint32_t microseconds : {17u, 18u}) {
                const DSPunchHeader header{static_cast<uint32_t>(offset), 1765700000, microseconds,
                                           PUNCH_DATA, 0, 9};
                DSPunchWire alone;
                const std::size_t alone_length = EncodePunchDatagram(header, chunk, key, alone);
                const std::span<const uint8_t> ahead = payloads.Seal(header, offset, key);
                ASSERT_EQ(ahead.size(), alone_length);
                EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), alone.begin()));
            }
        }
        // The end of the data is not the start of a chunk, so no empty chunk is held there.
        EXPECT_FALSE(payloads.Holds(data.size()));
    }
}

}  // namespace
}  // namespace torvex
