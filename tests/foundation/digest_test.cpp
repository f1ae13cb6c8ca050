/*
 * Checks the MD5, SHA-256 and HMAC-SHA-256 code against published digests, and pins down how the
 * contexts behave between messages. MD5 contexts go through Init, Update and Final, and Final
 * wipes them. A Sha256 object is instead reset by Final and can take the next message at once, but
 * it insists on having been given data. The keyed HMAC object is set up once and then asked for
 * any number of codes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "foundation/hmac_sha256.h"
#include "foundation/keyed_hmac_sha256.h"
#include "foundation/md5.h"
#include "foundation/sha256.h"

namespace torvex {
namespace {

// Writes two lower-case digits per byte, high half first, to match the way the expected digests
// are written.
std::string Hex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

TEST(Md5Test, MatchesTheReferenceSuite) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        std::string hex;
        Md5Hex(c.input, hex);
        EXPECT_EQ(hex, c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5Test, PiecewiseUpdatesEqualOneUpdateAndFinalWipesTheContext) {
    const std::string text(200, 'x');
    Md5Context whole;
    Md5Init(whole);
    Md5Update(whole, text.data(), text.size());
    uint8_t expected[16];
    Md5Final(expected, whole);
    // The 200 bytes had left both fields in use, so zeros here show that Final cleared the
    // context. It needs Md5Init before it can be used again.
    EXPECT_EQ(whole.state[0], 0u);
    EXPECT_EQ(whole.count[0], 0u);

    Md5Context pieces;
    Md5Init(pieces);
    // The pieces grow by 7 bytes: 1, 8, 15 and so on up to 43, which reaches offset 154; the next
    // step is 50, cut to the 46 bytes left. Several pieces straddle a 64-byte block edge, so the
    // buffering of partial blocks is exercised.
    for (size_t offset = 0, step = 1; offset < text.size(); offset += step, step += 7) {
        Md5Update(pieces, text.data() + offset, std::min(step, text.size() - offset));
    }
    uint8_t digest[16];
    Md5Final(digest, pieces);
    EXPECT_EQ(Hex(digest, 16), Hex(expected, 16));
}

TEST(Md5Test, HexKeepsLeadingZerosOfSmallBytes) {
    std::string hex;
    Md5Hex("abc", hex);  // 90 01 50 ...: the second byte is below 16
    EXPECT_EQ(hex.substr(0, 6), "900150");
    EXPECT_EQ(hex.size(), 32u);
}

// The name is hashed in its upper-case form, so the digest to compare with is that of the
// upper-case text, whatever case the caller used.
TEST(Md5Test, HashNameIgnoresTheCaseOfLetters) {
    std::string lower, upper, expected;
    HashName("alice.smith@example", lower);
    HashName("ALICE.Smith@EXAMPLE", upper);
    Md5Hex("ALICE.SMITH@EXAMPLE", expected);
    EXPECT_EQ(lower, expected);
    EXPECT_EQ(upper, expected);
}

// Does not call Init: it relies on the context being fresh or reset by an earlier Final. The input
// must not be empty, because Update refuses a length of 0.
std::string Sha256Hex(Sha256& sha, const std::string& input) {
    sha.Update(input.data(), static_cast<int64_t>(input.size()));
    uint8_t digest[32];
    sha.Final(digest);
    return Hex(digest, 32);
}

TEST(Sha256Test, MatchesTheFipsExamples) {
    Sha256 sha;
    sha.Init();
    EXPECT_EQ(Sha256Hex(sha, "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Final resets, so the same context serves the next message.
    EXPECT_EQ(Sha256Hex(sha, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own. The
    // 56-byte message above also spills over, since 56 bytes plus 9 of padding and length exceed
    // 64.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha256Hex(sha, million),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The context remembers whether any data was added, and Final throws when none was. Reset clears
// that memory, so "abc" added before it no longer counts. Lengths are signed, and zero and
// negative ones are refused alike.
TEST(Sha256Test, RefusesEmptyUpdatesAndAFinalWithoutData) {
    Sha256 sha;
    uint8_t digest[32];
    EXPECT_THROW(sha.Final(digest), std::runtime_error);
    EXPECT_THROW(sha.Update("x", 0), std::runtime_error);
    EXPECT_THROW(sha.Update("x", -1), std::runtime_error);

    sha.Update("abc", 3);
    sha.Reset();
    try {
        sha.Final(digest);
        ADD_FAILURE() << "Final after Reset must throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "");
    }

    // Init keeps the flag: data added before it still counts, and the digest is of nothing.
    sha.Update("abc", 3);
    sha.Init();
    sha.Final(digest);
    EXPECT_EQ(Hex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// RFC 4231's cases 1, 2, 3 and 6 (a key longer than a block), and an empty message.
TEST(HmacSha256Test, MatchesTheRfc4231Cases) {
    const struct {
        std::string key;
        std::string message;
        const char* code;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"k", "", "8bb990c40a7d61cb97597a942125025be50ac8beb74436e3735b98893a7f6620"},
    };
    // Each case is run through the one-call function and through the keyed object, which must
    // agree. The 131-byte key is hashed first because it exceeds the 64-byte block. The empty
    // message still has a code, although Sha256 by itself refuses an empty update.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Hex(HmacSha256(c.key, c.message).data(), 32), c.code);
        // Keyed once, the same code each time it is asked for.
        KeyedHmacSha256 keyed({reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size()});
        const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(c.message.data()),
                                               c.message.size());
        // The second round shows that Of leaves the keyed state as it was, so one object can serve
        // many messages.
        for (int time = 0; time < 2; ++time) {
            EXPECT_EQ(Hex(keyed.Of(message).data(), 32), c.code);
        }
    }
}

}  // namespace
}  // namespace torvex
