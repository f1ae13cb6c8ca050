/*
 * Runs the string, HTML, URL, Base64 and file-size helpers on literal inputs and compares what
 * comes back with written-out results. Larger tests keep a local table and loop over it, copying
 * the text first where a helper changes its argument in place, and stream the input into the
 * assertion so that a failure names its row. The tests share no state, and only the file-size test
 * touches the disk.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace torvex {
namespace {

using namespace std::string_literals;

TEST(TextHelpersTest, CaseConversionTouchesOnlyAsciiLetters) {
    // The byte e9 is a small accented letter in Latin-1 and c9 its capital, so a conversion that
    // followed such a locale would change them.
    EXPECT_EQ(ToUpper("aZ09-\xe9x"), "AZ09-\xe9X");
    EXPECT_EQ(ToLower("Az09-\xc9X"), "az09-\xc9x");
}

TEST(TextHelpersTest, ReplaceAll) {
    struct Case {
        std::string text, what, with, expected;
    };
    // Replacements are matched again: "aabcbc" without its inner "abc" becomes "abc", which goes
    // too. "ababc" turns into "abcx" and then "cxx". With a replacement as long as the search text
    // or longer, the result may still contain that text: "2%2%2%" holds "%2" twice.
    const Case cases[] = {
        {"aab", "ab", "ab", "aab"},                             // equal texts: untouched
        {"aab", "ab", "b", "b"},                                // formed occurrence replaced too
        {"aabcbc", "abc", "", ""},                              // formed reaching back further
        {":NAME: and :NAME:", ":NAME:", "Bob", "Bob and Bob"},  // every occurrence
        {"a\r\nb\r\n", "\r\n", "", "ab"},
        {"abc", "", "x", "abc"},       // empty search text ends at once
        {"a.a", "a", "aa", "aa.aa"},   // replacement holding the search text ends
        {"xx", "x", "xyx", "xyxxyx"},  // ... also when occurrences touch
        {"", "a", "b", ""},
        {"ababc", "abc", "cx", "cxx"},  // formed with the start of a shorter replacement
        // A longer replacement forming what with the bytes behind it used to grow for ever.
        {"%22", "%2", "22%%", "22%22%%"},
        {"%2%2%2", "%2", "2%", "2%2%2%"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.what, c.with);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.what << " -> " << c.with;
    }
}

TEST(TextHelpersTest, FormatPrintsEverythingUpToTheFirstNul) {
    EXPECT_EQ(Format("%d-%s-%02x", 7, "x", 10), "7-x-0a");
    // The lengths lie just below, at and just above 512, and far beyond it, so text of any of
    // these sizes must come back uncut.
    for (std::size_t length : {511u, 512u, 513u, 5000u}) {
        const std::string long_text(length, 'x');
        EXPECT_EQ(Format("%s", long_text.c_str()), long_text) << length;
    }
    // The %c writes a NUL byte in the middle, and the result ends there, losing the "b".
    EXPECT_EQ(Format("a%cb", 0), "a");
    // A missing format prints nothing, whatever the arguments.
    const char* no_format = nullptr;
    EXPECT_EQ(Format(no_format, 0), "");
}

TEST(TextHelpersTest, StartsWith) {
    struct Case {
        const char* text;
        const char* prefix;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "", true},   {"ab", "abc", false}, {"abc", "ab", true},
        {"abc", "b", false}, {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsWith(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
        // The C string and string_view forms have to agree on every row, including the empty
        // prefix.
        EXPECT_EQ(StartsWith(std::string_view(c.text), std::string_view(c.prefix)), c.expected)
            << c.text << " / " << c.prefix;
    }
    EXPECT_TRUE(StartsWithNoCase("Hello", "hEL"));
    // The text ends before the prefix does, which counts as no match although all its letters
    // agree.
    EXPECT_FALSE(StartsWithNoCase("He", "hEL"));
}

TEST(TextHelpersTest, EqualsNoCaseIgnoresCaseOnlyForFlagOne) {
    EXPECT_TRUE(EqualsNoCase("abc", "ABC", 1));
    EXPECT_FALSE(EqualsNoCase("abc", "ABC", 0));
    // Being nonzero is not enough: flag 2 compares exactly, just as 0 does.
    EXPECT_FALSE(EqualsNoCase("abc", "ABC", 2));
    EXPECT_TRUE(EqualsNoCase("abc", "abc", 2));
    EXPECT_FALSE(EqualsNoCase("abc", "ABCD", 1));
}

TEST(TextHelpersTest, Trim) {
    const std::pair<std::string, std::string> cases[] = {
        {"  \tx y\r ", "x y"},
        {" \t\r \r", ""},
        {"", ""},
        {"x \t y", "x \t y"},
    };
    for (const auto& [text, expected] : cases) {
        std::string trimmed = text;
        // The second argument is a set of characters, not a sequence; they are removed from both
        // ends in any order, while those between other characters stay.
        Trim(trimmed, " \t\r");
        EXPECT_EQ(trimmed, expected) << '"' << text << '"';
    }
}

TEST(TextHelpersTest, IsAllDigitsLooksUpToTheFirstNul) {
    // Empty text passes, so a caller that needs a number must check for emptiness itself.
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_TRUE(IsAllDigits("007"));
    EXPECT_FALSE(IsAllDigits(" 1"));
    // The s suffix keeps all five bytes; a plain literal would be cut at the NUL before the helper
    // could see the letters behind it.
    EXPECT_TRUE(IsAllDigits("12\0ab"s));
}

TEST(TextHelpersTest, UrlEncodeEscapesAllButLettersAndDigits) {
    EXPECT_EQ(UrlEncode("A-Z 09"), "A%2dZ%2009");
    // Each byte gives exactly two hex digits: 01 keeps its leading zero, and e9 must not be
    // sign-extended into more digits.
    EXPECT_EQ(UrlEncode("\xe9/\x01"), "%e9%2f%01");
}

TEST(TextHelpersTest, SplitStringKeepsEmptyFields) {
    struct Case {
        const char* text;
        char separator;
        std::vector<std::string> fields;
    };
    // A text with n separators gives n + 1 fields: "a,,b" has two and gives three, and the empty
    // text gives one empty field.
    const Case cases[] = {
        {"", ',', {""}},        {"a,,b", ',', {"a", "", "b"}}, {",a", ',', {"", "a"}},
        {"a,", ',', {"a", ""}}, {"abc", ',', {"abc"}},         {"a\xe9z", '\xe9', {"a", "z"}},
    };
    for (const Case& c : cases) {
        // The old entry shows that the container is emptied first and not appended to.
        std::vector<std::string> fields = {"left over"};
        EXPECT_EQ(SplitString(fields, c.text, c.separator), c.fields.size()) << c.text;
        EXPECT_EQ(fields, c.fields) << c.text;

        std::list<std::string> list = {"left over"};
        EXPECT_EQ(SplitStringToList(list, c.text, c.separator), c.fields.size()) << c.text;
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.fields) << c.text;
    }
}

TEST(TextHelpersTest, SplitAtSpace) {
    std::string first, rest;
    SplitAtSpace("open 12 34", first, rest);
    EXPECT_EQ(first, "open");
    EXPECT_EQ(rest, "12 34");
    // Both strings still hold the results of the first call, so rest must be cleared when there is
    // no space.
    SplitAtSpace("open", first, rest);
    EXPECT_EQ(first, "open");
    EXPECT_EQ(rest, "");
}

TEST(TextHelpersTest, StripHtml) {
    struct Case {
        std::string text;
        bool drop_line_breaks;
        std::string expected;
    };
    // In the first row the tags give " a b cd ", and the blanks at the ends are trimmed last.
    // Trimming also takes the final "\r" of "a\nb\r", even where line breaks are kept.
    const Case cases[] = {
        {" a<br>b<p>c<i>d</i> ", false, "a b cd"},
        {"a\r\nb\nc\r", true, "abc"},
        {"a\nb\r", false, "a\nb"},     // line breaks kept unless asked
        {"<B>x</B><BR>", false, "x"},  // only lower-case <br> and <p> become blanks
        {" <b> ", false, ""},
        {"3 < 4", false, "3 < 4"},  // an unclosed "<" stays, with what follows
        {"x<b>y<z", false, "xy<z"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        StripHtml(text, c.drop_line_breaks);
        EXPECT_EQ(text, c.expected) << '"' << c.text << '"';
    }
}

TEST(TextHelpersTest, GetFileSize) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "text_helpers_size";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file has its final size
    // before it is measured.
    std::ofstream(folder / "empty");
    std::ofstream(folder / "five") << "12345";

    EXPECT_EQ(GetFileSize((folder / "missing").string()), -1);
    EXPECT_EQ(GetFileSize((folder / "empty").string()), 0);
    EXPECT_EQ(GetFileSize((folder / "five").string()), 5);
    // A folder answers -1 like a missing file, while 0 means a file that exists and is empty.
    EXPECT_EQ(GetFileSize(folder.string()), -1);
    std::filesystem::remove_all(folder);
}

TEST(TextHelpersTest, Base64EncodeFollowsTheStandardAlphabetAndPadding) {
    // The last row reaches the two signs of the alphabet: fb ff bf splits into the six-bit values
    // 62, 63, 62, 63, hence "+/+/".
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }

    // All 256 values, NUL included, make 85 groups of three and one byte over, so the round trip
    // covers padding as well.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte += static_cast<char>(b);
    }
    EXPECT_EQ(Base64Decode(Base64Encode(every_byte.data(), every_byte.size())), every_byte);
}

TEST(TextHelpersTest, Base64DecodeStopsAtTheFirstByteOutsideTheAlphabet) {
    // Each character carries six bits. Two give twelve, enough for one byte with four bits
    // dropped; a lone one cannot fill a byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v YmFy", "foo"},      // a blank ends it
        {"Zm9v\r\nYmFy", "foo"},   // so does a line break
        {"Zm9vYg==Zm9v", "foob"},  // and the padding
        {"Zg", "f"},               // two characters give one byte
        {"Zm8", "fo"},             // three give two
        {"Zm9vY", "foo"},          // a lone last character gives none
        {"AA==", "\0"s},           // NUL bytes are kept
        {"Zm\xe9v", "f"},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
}

}  // namespace
}  // namespace torvex
