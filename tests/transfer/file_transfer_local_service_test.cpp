// Two cores sign in at the local service; alice sends bob files from her core, bob answers from
// his, and the files travel between the two cores' engines.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/app_core.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/signed_in_pair.h"
#include "tests/transfer/xfer_test_support.h"

namespace torvex::test {
namespace {

// True once the condition holds (polled, bounded).
bool Until(const std::function<bool()>& condition,
           std::chrono::seconds within = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The one line of a core's screen, once there is exactly one.
std::optional<FileTransferEntry> OnlyEntry(const AppCore& core) {
    const std::vector<FileTransferEntry> entries = core.GetFileTransferEntries();
    if (entries.size() != 1) {
        return std::nullopt;
    }
    return entries.front();
}

class FileTransferLocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pair.Start());
        bob_cid = pair.BobAtAlice();
    }

    // Alice offers the file; bob's core shows it waiting. The line at bob's.
    std::optional<FileTransferEntry> OfferToBob(const std::filesystem::path& file) {
        EXPECT_TRUE(alice->core.CanStartFileTransfer());
        alice->core.SendFileToContact(file.string(), bob_cid);
        std::optional<FileTransferEntry> offered;
        Until([&] { return (offered = OnlyEntry(bob->core)).has_value(); });
        return offered;
    }

    bool BothEndIn(int32_t state) {
        return Until([&] {
            const auto at_alice = OnlyEntry(alice->core);
            const auto at_bob = OnlyEntry(bob->core);
            return at_alice && at_bob && at_alice->state == state && at_bob->state == state;
        });
    }

    SignedInPair pair;
    std::optional<ProgramCopy>& alice = pair.alice;
    std::optional<ProgramCopy>& bob = pair.bob;
    std::string bob_cid;
    testing::TempFolder folder;
};

TEST_F(FileTransferLocalServiceTest, AnAcceptedFileArrivesWhole) {
    const std::filesystem::path file = folder.Path() / "holiday notes.txt";
    WriteTestFile(file, 200'000);
    const std::optional<FileTransferEntry> offered = OfferToBob(file);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->state, FTS_WAITING);
    EXPECT_EQ(offered->direction, kTransferReceiving);
    EXPECT_EQ(offered->path, bob->core.ReceivedFilesFolder() + "holiday notes.txt");
    EXPECT_EQ(offered->aid, SignedInPair::kAliceAid);
    ASSERT_TRUE(Until([&] { return alice->core.GetFileTransferEntries().size() == 1; }));
    EXPECT_EQ(alice->core.GetFileTransferEntries()[0].fid, offered->fid);

    bob->core.PostAcceptFile(offered->fid);
    ASSERT_TRUE(BothEndIn(FTS_DONE));
    EXPECT_EQ(ReadTestFile(offered->path), ReadTestFile(file));
    EXPECT_FALSE(alice->core.HasActiveFileTransfer());
    EXPECT_TRUE(alice->core.CanStartFileTransfer());
}

// Bob cancels half-way: both sides end cancelled and his partial file goes.
TEST_F(FileTransferLocalServiceTest, ACancelHalfWayDeletesThePartialFile) {
    const std::filesystem::path file = folder.Path() / "big.bin";
    WriteTestFile(file, 4'000'000);
    const std::optional<FileTransferEntry> offered = OfferToBob(file);
    ASSERT_TRUE(offered);
    bob->core.PostAcceptFile(offered->fid);
    ASSERT_TRUE(Until([&] {
        return bob->core.GetFileTransferProgress(offered->fid).bytes_done > 0 &&
               alice->core.HasActiveFileTransfer();
    }));
    ASSERT_TRUE(std::filesystem::exists(offered->path));

    bob->core.PostCancelFile(offered->fid);
    ASSERT_TRUE(BothEndIn(FTS_REJECTED));
    EXPECT_FALSE(std::filesystem::exists(offered->path));
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Bob refuses: alice's line ends rejected and nothing is written at bob's.
TEST_F(FileTransferLocalServiceTest, ARefusedOfferEndsOnBothSides) {
    const std::filesystem::path file = folder.Path() / "unwanted.txt";
    WriteTestFile(file, 1000);
    const std::optional<FileTransferEntry> offered = OfferToBob(file);
    ASSERT_TRUE(offered);
    bob->core.PostRejectFile(offered->fid);
    ASSERT_TRUE(BothEndIn(FTS_REJECTED));
    EXPECT_FALSE(std::filesystem::exists(offered->path));
}

}  // namespace
}  // namespace torvex::test
