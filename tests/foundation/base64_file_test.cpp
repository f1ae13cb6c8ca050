/*
 * Checks Base64 encoding and decoding with CRLF line breaks, both in memory and from file to file.
 * The in-memory tests call MimeBase64 directly with literal inputs. The file tests write their
 * input into a scratch folder, run Base64EncodeFile or Base64DecodeFile on it and compare the
 * bytes read back. Two of them decode what the encoder has just produced, so a fault in the
 * encoder can fail them as well.
 */
#include "foundation/base64_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {
namespace {

namespace fs = std::filesystem;

// Gives each file test an empty folder of its own, named after the running test, so that files of
// the same name in different tests do not meet.
class Base64FileTest : public ::testing::Test {
protected:
    Base64FileTest()
        : folder_(fs::path(::testing::TempDir()) /
                  ("base64_file_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
        // Clears what an interrupted run may have left, as the destructor did not run then; the
        // missing-source test relies on no target being there beforehand.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~Base64FileTest() override { fs::remove_all(folder_); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is handed on. Binary mode keeps "\r\n" and "\n" as given on every
        // platform, and a file of the same name is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

TEST(MimeBase64Test, EncodedSizeCountsGroupsLineBreaksAndTheEnd) {
    // The size is four characters per started group of three bytes, two per 19 groups and one for
    // the final NUL: 58 bytes make 20 groups, so 80 + 2 + 1 = 83. For 56 bytes it is 79, room for
    // a line break that the encoder does not write after a padded group.
    const struct {
        size_t bytes;
        size_t size;
    } cases[] = {{0, 1}, {1, 5}, {3, 5}, {56, 79}, {57, 79}, {58, 83}, {114, 157}};
    for (const auto& c : cases) {
        EXPECT_EQ(MimeBase64::EncodedSize(c.bytes), c.size) << c.bytes;
    }
}

TEST(MimeBase64Test, EncodesLinesOfNineteenGroupsAndPadsTheLastGroup) {
    auto groups = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += "QUFB";  // "AAA"
        }
        return text;
    };
    const struct {
        size_t bytes;
        std::string text;
    } cases[] = {
        {1, "QQ=="},
        {2, "QUE="},
        {3, "QUFB"},
        {56, groups(18) + "QUE="},  // the padded group does not count towards the line
        {57, groups(19) + "\r\n"},
        {58, groups(19) + "\r\nQQ=="},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.bytes, 'A');
        std::unique_ptr<char[]> buffer;
        const size_t size = MimeBase64::AllocEncodeBuffer(bytes.size(), buffer);
        MimeBase64::EncodeBuffer(bytes, buffer.get());
        EXPECT_EQ(std::string(buffer.get()), c.text) << c.bytes;
        // The buffer's last byte must be zero even where the text ends sooner: 56 bytes give 76
        // characters in a buffer of 79.
        EXPECT_EQ(buffer[size - 1], '\0') << c.bytes;
    }
}

TEST(MimeBase64Test, DecodesGroupsAndSkipsWhatIsOutsideTheAlphabet) {
    uint8_t bytes[3];
    EXPECT_EQ(MimeBase64::DecodeGroup("QQ==", bytes), 1u);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(MimeBase64::DecodeGroup("QUE=", bytes), 2u);
    EXPECT_EQ(MimeBase64::DecodeGroup("QUJD", bytes), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "ABC");

    // DecodeText appends to the string, hence the "x" put there first, and returns the number of
    // bytes added. The trailing "QU" of the last text is an unfinished group and adds nothing,
    // whereas Base64DecodeFile does decode such a rest.
    for (std::string_view text : {"QUJD", "QU JD", "QU\tJD\r\n", "QUJD\nQU"}) {
        std::string out = "x";
        EXPECT_EQ(MimeBase64::DecodeText(text, out), 3u) << text;
        EXPECT_EQ(out, "xABC") << text;
    }
}

TEST_F(Base64FileTest, EncodesInLinesOf76Characters) {
    const std::string full_line = [] {
        std::string text;
        for (int i = 0; i < 19; ++i) {
            text += "QUFB";  // "AAA"
        }
        return text;
    }();
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {std::string(56, 'A'), full_line.substr(0, 72) + "QUE="},
        {std::string(57, 'A'), full_line + "\r\n"},
        {std::string(58, 'A'), full_line + "\r\n" + "QQ=="},
        {std::string(114, 'A'), full_line + "\r\n" + full_line + "\r\n"},
    };
    for (const auto& c : cases) {
        const fs::path source = Write("source", c.bytes);
        const fs::path target = folder_ / "target.64";
        EXPECT_EQ(Base64EncodeFile(source, target), 0);
        EXPECT_EQ(Read(target), c.text) << c.bytes.size() << " bytes";
    }
}

TEST_F(Base64FileTest, DecodesWhateverTheLineLayout) {
    std::string bytes;
    // The cast keeps the low eight bits, so the 150 bytes are all different and include zero and
    // values above 127.
    for (int i = 0; i < 150; ++i) {
        bytes += static_cast<char>(i * 7);
    }
    const fs::path encoded = folder_ / "encoded.64";
    ASSERT_EQ(Base64EncodeFile(Write("original", bytes), encoded), 0);
    std::string text = Read(encoded);
    // 150 bytes are 57 + 57 + 36: two full lines, each with its CRLF, then 12 groups without a
    // line break.
    ASSERT_EQ(text.size(), 76 + 2 + 76 + 2 + 48u);

    std::string one_line = text;  // 200 characters in a single line
    std::erase(one_line, '\r');
    std::erase(one_line, '\n');
    ASSERT_EQ(one_line.size(), 200u);
    std::string unix_lines = text;
    std::erase(unix_lines, '\r');

    // The last layout cuts after 10 and after 111 characters, neither a multiple of four, so the
    // decoder has to carry a begun group over a line break.
    const struct {
        std::string text;
        const char* layout;
    } cases[] = {
        {text, "CRLF lines of 76"},
        {unix_lines, "LF lines of 76"},
        {one_line + "\n", "one line of 200"},
        {one_line.substr(0, 10) + "\n" + one_line.substr(10, 101) + "\r\n" + one_line.substr(111),
         "groups broken across lines"},
    };
    for (const auto& c : cases) {
        const fs::path decoded = folder_ / "decoded";
        EXPECT_EQ(Base64DecodeFile(Write("text.64", c.text), decoded), 0);
        EXPECT_EQ(Read(decoded), bytes) << c.layout;
    }
}

TEST_F(Base64FileTest, RoundTripsAFileOfManyReads) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        // The shifted term changes every 256 bytes; without it the pattern would repeat and a lost
        // or swapped block could go unnoticed.
        bytes += static_cast<char>((i * 131) ^ (i >> 8));
    }
    const fs::path encoded = folder_ / "encoded.64";
    const fs::path decoded = folder_ / "decoded";
    ASSERT_EQ(Base64EncodeFile(Write("original", bytes), encoded), 0);
    ASSERT_EQ(Base64DecodeFile(encoded, decoded), 0);
    EXPECT_EQ(Read(decoded), bytes);
}

TEST_F(Base64FileTest, DecodingSkipsForeignCharactersAndHonoursPadding) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QU JD\r\n", "ABC"},
        {"Q\tU\tJ\tD", "ABC"},
        {"QQ==\r\nQUI=\r\n", std::string("A") + "AB"},  // padding ends a group, not the text
        {"QUJ", "AB"},                                  // an unfinished last group
        {"", ""},
    };
    for (const auto& c : cases) {
        // Every case decodes to the same path, so a shorter result such as "AB" after "AAB" also
        // needs the old contents gone.
        const fs::path decoded = folder_ / "decoded";
        EXPECT_EQ(Base64DecodeFile(Write("text.64", c.text), decoded), 0);
        EXPECT_EQ(Read(decoded), c.bytes) << '"' << c.text << '"';
    }
}

TEST_F(Base64FileTest, ReportsMissingSourceAndUncreatableTarget) {
    const fs::path missing = folder_ / "missing";
    const fs::path target = folder_ / "target";
    // A missing source returns 0 just as success does, so 0 alone does not tell that a target was
    // written; 1 stands for a target that cannot be created.
    EXPECT_EQ(Base64EncodeFile(missing, target), 0);
    EXPECT_EQ(Base64DecodeFile(missing, target), 0);
    EXPECT_FALSE(fs::exists(target)) << "no target without a source";

    // The text is valid both as plain input and as Base64, which leaves the target's missing
    // folder as the only reason for either call to fail.
    const fs::path source = Write("source", "QUJD");
    const fs::path unreachable = folder_ / "no-such-folder" / "target";
    EXPECT_EQ(Base64EncodeFile(source, unreachable), 1);
    EXPECT_EQ(Base64DecodeFile(source, unreachable), 1);

    // A full disk is an error of the caller's to see, not a finished file.
    EXPECT_THROW(Base64EncodeFile(Write("big", std::string(100000, 'x')), "/dev/full"),
                 std::ios_base::failure);
}

}  // namespace
}  // namespace torvex
