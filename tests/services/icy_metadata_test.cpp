/*
 * Exercises three parts of ICY stream handling: taking the title out of a metadata text, reading
 * header lines into one station record, and separating audio from the metadata blocks inside a
 * body. The header checks share one record, so each call builds on what the earlier ones stored.
 * The body check gathers the output of both callbacks over many Feed calls and compares the
 * totals, which must not depend on how the body was cut.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/icy_metadata.h"

namespace torvex {
namespace {

TEST(IcyMetadataTest, TitleIsTheTextBeforeTheSemicolonWithoutItsQuote) {
    // A title that is present but empty gives "", while a text without the key gives no value. The
    // apostrophe in It's survives because the title ends at the semicolon, and the control byte
    // 0x01 is dropped.
    const struct {
        std::string meta;
        std::optional<std::string> title;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song"},
        {"StreamUrl='x';StreamTitle='A';", "A"},
        {"StreamTitle='';", ""},
        {"StreamTitle=';", ""},
        {"StreamTitle='No end'", "No end"},
        {"StreamTitle='It's';", "It's"},
        {"StreamUrl='x';", std::nullopt},
        {"", std::nullopt},
        {"StreamTitle='<b>\x01x</b>';", "<b>x</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        EXPECT_EQ(StreamTitleOf(c.meta), c.title);
    }
    EXPECT_EQ(StreamTitleOf("StreamTitle='" + std::string(5000, 'x') + "';")->size(), kMaxIcyText);
}

TEST(IcyMetadataTest, StationHeadersAreTakenByExactKey) {
    IcyStationInfo info;
    EXPECT_TRUE(ReadIcyHeader("icy-name:Jazz FM\r\n", info));
    EXPECT_TRUE(ReadIcyHeader("icy-br:128\r\n", info));
    // A repeated key overwrites the earlier value. The space after the colon is kept and the line
    // ending is not, hence " Later".
    EXPECT_TRUE(ReadIcyHeader("icy-name: Later\r\n", info));
    EXPECT_FALSE(ReadIcyHeader("ICY-GENRE:Jazz\r\n", info));
    EXPECT_FALSE(ReadIcyHeader("content-type:audio/mpeg\r\n", info));
    EXPECT_EQ(info.name, " Later");
    EXPECT_EQ(info.bit_rate, "128");
    EXPECT_EQ(info.genre, "");
    EXPECT_EQ(info.url, "");

    EXPECT_EQ(ReadIcyMetaInterval("icy-metaint: 8192\r\n"), 8192u);
    EXPECT_EQ(ReadIcyMetaInterval("icy-metaint:99999999999\r\n"), std::nullopt);
    EXPECT_EQ(ReadIcyMetaInterval("icy-metaint:12x\r\n"), std::nullopt);
    EXPECT_EQ(ReadIcyMetaInterval("icy-name:8192\r\n"), std::nullopt);
}

TEST(IcyMetadataTest, TheBodyIsSplitIntoAudioAndMetadataWhateverTheChunks) {
    // Two intervals of 4 audio bytes, a block "StreamTitle='T';" and an empty block between them.
    std::string meta = "StreamTitle='T';";
    std::string body = "abcd";
    // The length byte counts units of 16 bytes: 1 announces exactly the 16 characters of meta, and
    // 0 below announces none.
    body += static_cast<char>(1);
    body += meta;
    body += "efgh";
    body += static_cast<char>(0);
    body += "ij";
    // One byte at a time separates the length byte from its block, and 3 cuts both the audio runs
    // and the text.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, body.size()}) {
        SCOPED_TRACE(chunk);
        std::string audio;
        std::vector<std::string> metas;
        IcyBodyReader reader(
            4, [&](std::span<const uint8_t> bytes) { audio.append(bytes.begin(), bytes.end()); },
            [&](std::string_view text) { metas.emplace_back(text); });
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            const std::string piece = body.substr(at, chunk);
            reader.Feed({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
        }
        EXPECT_EQ(audio, "abcdefghij");
        // One entry only: the block is handed over whole, and the empty block causes no call.
        EXPECT_EQ(metas, std::vector<std::string>{meta});
    }
}

}  // namespace
}  // namespace torvex
