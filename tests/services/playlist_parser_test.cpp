/*
 * Feeds PLS and M3U texts to PlaylistParser and checks both its verdict and the entries it
 * collects. A table covers the forms of line ends, missing parts and answers that are no playlist,
 * and a second test covers a count far above the lines present. A new parser and a new list serve
 * each call, so no case depends on another.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "services/playlist_parser.h"

namespace torvex {
namespace {

// One answer with the result and the entries expected from it; a refused answer expects an empty
// list.
struct PlaylistCase {
    const char* name;
    std::string answer;
    bool ok;
    std::list<std::string> entries;
};

TEST(PlaylistParserTest, ReadsPlsAndM3uAnswers) {
    // PLS entries are taken by number, counting up from 1. With File2=B, File1=A, File2=C the
    // first line is passed over because 1 is due, then A and C are taken. A File1 without an
    // equals sign gives no entry, yet File2 is still read.
    const PlaylistCase cases[] = {
        {"pls in order",
         "[playlist]\nNumberOfEntries=2\nFile1=A\nTitle1=x\nFile2=B\n",
         true,
         {"A", "B"}},
        {"pls repeat kept once", "[playlist]\nNumberOfEntries=2\nFile1=A\nFile2=A\n", true, {"A"}},
        {"pls without count line", "[playlist]\nFile1=A\nNumberOfEntries=1\n", false, {}},
        {"pls zero count", "[playlist]\nNumberOfEntries=0\nFile1=A\n", false, {}},
        {"pls stops at count", "[playlist]\nNumberOfEntries=1\nFile1=A\nFile2=B\n", true, {"A"}},
        {"pls other numbers passed over",
         "[playlist]\nNumberOfEntries=2\nFile2=B\nFile1=A\nFile2=C\n",
         true,
         {"A", "C"}},
        {"pls file line without equals",
         "[playlist]\nNumberOfEntries=2\nFile1\nFile2=B\n",
         true,
         {"B"}},
        {"pls crlf", "[playlist]\r\nNumberOfEntries=2\r\nFile1=A\r\nFile2=B\r\n", true, {"A", "B"}},
        {"pls no final line end",
         "[playlist]\nNumberOfEntries=1\nFile1=http://h/s",
         true,
         {"http://h/s"}},
        {"m3u entries follow extinf",
         "#EXTM3U\n#EXTINF:-1,Name\nA\nB\n#EXTINF:-1,Other\nC\n",
         true,
         {"A", "C"}},
        {"m3u crlf and no final line end",
         "#EXTM3U\r\n#EXTINF:-1,N\r\nA\r\n#EXTINF:-1,O\r\nC",
         true,
         {"A", "C"}},
        {"m3u extinf last line", "#EXTM3U\n#EXTINF:-1,N\n", true, {}},
        {"html error page", "<html><body>404</body></html>", false, {}},
        {"empty answer", "", false, {}},
        {"header not at start", " [playlist]\nNumberOfEntries=1\nFile1=A\n", false, {}},
    };
    for (const PlaylistCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<std::string> entries;
        EXPECT_EQ(PlaylistParser().ParseAnswer(c.answer, entries), c.ok);
        EXPECT_EQ(entries, c.entries);
    }
}

TEST(PlaylistParserTest, AHugeCountReadsOnlyBoundedEntries) {
    // The count is the largest 32-bit signed number, so it must not decide how much is read or
    // reserved. The 200 lines have to be at least kMaxEntries, or the size check below could not
    // hold.
    std::string text = "[playlist]\nNumberOfEntries=2147483647\n";
    for (int i = 1; i <= 200; ++i) {
        text += "File" + std::to_string(i) + "=http://h/" + std::to_string(i) + "\n";
    }
    std::list<std::string> entries;
    ASSERT_TRUE(PlaylistParser().ParseAnswer(text, entries));
    EXPECT_EQ(entries.size(), PlaylistParser::kMaxEntries);
    EXPECT_EQ(entries.front(), "http://h/1");
}

}  // namespace
}  // namespace torvex
