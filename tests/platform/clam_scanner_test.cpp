#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/scanner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_signatures.h"

namespace torvex::platform {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The verdicts on files with and without the test text, anywhere in them, and on no file.
TEST(ClamScannerTest, TellsMarkedFilesFromCleanOnesAndUnreadableOnes) {
    testing::TempFolder folder;
    test::WriteEicarSignature(folder.Path() / "db");
    ScannerLoad load = LoadClamScanner((folder.Path() / "db").string());
    ASSERT_EQ(load.code, kScannerLoaded);
    ASSERT_TRUE(load.scanner);

    struct Case {
        const char* name;
        std::string content;  // nothing for a file that does not exist
        ScanVerdict verdict;
    };
    const std::string marker = test::EicarText();
    const std::vector<Case> cases = {
        {"marker.com", marker, ScanVerdict::kVirus},
        {"inside.txt", std::string(70'000, 'a') + marker + "tail", ScanVerdict::kVirus},
        {"clean.txt", "holiday notes\n", ScanVerdict::kClean},
        {"empty.txt", "", ScanVerdict::kClean},
        {"half.txt", marker.substr(0, marker.size() / 2), ScanVerdict::kClean},
        {"missing.txt", {}, ScanVerdict::kError},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = folder.Path() / c.name;
        if (std::string(c.name) != "missing.txt") {
            WriteFile(path, c.content);
        }
        EXPECT_EQ(load.scanner->ScanFile(path.string()), c.verdict) << c.name;
    }
}

// A folder without signatures, or with a broken database, gives no scanner.
TEST(ClamScannerTest, AFolderWithoutUsableSignaturesGivesNoScanner) {
    testing::TempFolder folder;
    const std::filesystem::path empty = folder.Path() / "empty";
    const std::filesystem::path broken = folder.Path() / "broken";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(broken);
    WriteFile(broken / "daily.ndb", "not a signature\n");
    for (const std::filesystem::path& db : {empty, broken, folder.Path() / "missing"}) {
        const ScannerLoad load = LoadClamScanner(db.string());
        EXPECT_EQ(load.code, kScannerNoDatabase) << db;
        EXPECT_FALSE(load.scanner) << db;
    }
}

// One engine serves scans on several threads at once.
TEST(ClamScannerTest, ScansOnSeveralThreadsShareOneEngine) {
    testing::TempFolder folder;
    test::WriteEicarSignature(folder.Path() / "db");
    const ScannerLoad load = LoadClamScanner((folder.Path() / "db").string());
    ASSERT_EQ(load.code, kScannerLoaded);
    WriteFile(folder.Path() / "virus.bin", test::EicarText());
    WriteFile(folder.Path() / "clean.bin", std::string(200'000, 'x'));
    std::vector<ScanVerdict> verdicts(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < verdicts.size(); ++i) {
        threads.emplace_back([&, i] {
            const char* name = i % 2 == 0 ? "virus.bin" : "clean.bin";
            verdicts[i] = load.scanner->ScanFile((folder.Path() / name).string());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(verdicts[i], i % 2 == 0 ? ScanVerdict::kVirus : ScanVerdict::kClean) << i;
    }
}

}  // namespace
}  // namespace torvex::platform
