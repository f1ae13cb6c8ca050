#include "transfer/signature_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/scanner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_signatures.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Today's local date.
SystemTime Today() {
    return GetLocalTime();
}

void WriteDailyFileAged(const fs::path& folder, int days) {
    fs::create_directories(folder);
    const fs::path file = folder / kDailySignatureFile;
    std::ofstream(file) << "signatures";
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::days(days));
}

// A fake updater in the program's folder that notes its arguments in a file beside it.
void WriteFakeUpdater(const fs::path& program_folder) {
    const fs::path script = program_folder / kSignatureUpdaterName;
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.tmp\"\n"
                          << "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n";
    fs::permissions(script, fs::perms::owner_all);
}

bool AppearsWithin(const fs::path& path, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Two days old is fresh enough; three days old, or missing, is updated.
TEST(SignatureUpdateTest, TheUpdaterStartsForMissingOrThreeDayOldSignatures) {
    const struct {
        int age_days;  // -1: no daily file
        bool starts;
    } cases[] = {{0, false}, {2, false}, {3, true}, {40, true}, {-1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age_days);
        testing::TempFolder folder;
        const fs::path signatures = folder.Path() / "signatures";
        if (c.age_days >= 0) {
            WriteDailyFileAged(signatures, c.age_days);
        }
        WriteFakeUpdater(folder.Path());
        EXPECT_EQ(SignaturesNeedUpdate(signatures.string(), Today()), c.starts);
        EXPECT_EQ(UpdateSignatures(folder.Path().string(), signatures.string(), Today()), c.starts);
        if (c.starts) {
            ASSERT_TRUE(AppearsWithin(folder.Path() / "started", 30s));
            std::ifstream in(folder.Path() / "started");
            std::string arguments;
            std::getline(in, arguments);
            EXPECT_EQ(arguments, "--silent --database=" + signatures.string());
        } else {
            EXPECT_FALSE(fs::exists(folder.Path() / "started"));
        }
    }
}

// Without an updater in the program's folder nothing starts, and nothing else is looked for.
TEST(SignatureUpdateTest, NoUpdaterInTheProgramsFolderStartsNothing) {
    testing::TempFolder folder;
    EXPECT_FALSE(
        UpdateSignatures(folder.Path().string(), (folder.Path() / "db").string(), Today()));
    EXPECT_FALSE(UpdateSignatures("relative", (folder.Path() / "db").string(), Today()));
}

// A fetched set replaces the signatures only when it loads by itself; a broken one keeps the
// old ones working. The staging folder goes either way.
TEST(SignatureUpdateTest, AStagedSetIsInstalledOnlyWhenItLoads) {
    const struct {
        const char* what;
        bool staged_loads;
    } cases[] = {{"a working set", true}, {"a broken set", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder folder;
        const fs::path signatures = folder.Path() / "signatures";
        const fs::path staging = folder.Path() / "staging";
        test::WriteEicarSignature(signatures);
        fs::create_directories(staging);
        if (c.staged_loads) {
            // The new set knows the marker under another name, in a file of the same name.
            test::WriteEicarSignature(staging);
            std::ofstream(staging / "marker.ndb", std::ios::app)
                << "Torvex.Test.Second:0:*:414243\n";
        } else {
            std::ofstream(staging / "marker.ndb") << "broken\n";
        }

        EXPECT_EQ(InstallStagedSignatures(staging.string(), signatures.string()), c.staged_loads);
        EXPECT_FALSE(fs::exists(staging));
        const platform::ScannerLoad load = platform::LoadClamScanner(signatures.string());
        ASSERT_EQ(load.code, platform::kScannerLoaded);
        std::ofstream(folder.Path() / "abc.txt") << "xxABCxx";
        EXPECT_EQ(load.scanner->ScanFile((folder.Path() / "abc.txt").string()),
                  c.staged_loads ? platform::ScanVerdict::kVirus : platform::ScanVerdict::kClean);
    }
}

}  // namespace
}  // namespace torvex
