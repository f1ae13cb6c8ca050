#include "transfer/file_transfer_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/posted_commands.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/xfer_test_support.h"
#include "transfer/file_transfer_session.h"
#include "transfer/transfer_commands.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

constexpr int kWaitMs = 60'000;

const test::TestNet& Net() {
    static const test::TestNet net;
    return net;
}

// A file that a sending engine can open.
std::string SomeFile() {
    static const testing::TempFolder folder;
    static const std::string path = [] {
        const std::string file = (folder.Path() / "some.bin").string();
        test::WriteTestFile(file, 100);
        return file;
    }();
    return path;
}

NewFileTransfer Sending(const std::string& fid, const std::string& aid = "AID-ANN") {
    NewFileTransfer transfer;
    transfer.fid = fid;
    transfer.aid = aid;
    transfer.cid = "c-" + aid;
    transfer.path = SomeFile();
    transfer.direction = kTransferSending;
    transfer.local_ip = Net().Host(3);
    transfer.speed_class = 4;
    return transfer;
}

std::vector<int32_t> States(const FileTransferTable& table) {
    std::vector<int32_t> states;
    for (const FileTransferEntry& entry : table.Entries()) {
        states.push_back(entry.state);
    }
    return states;
}

// Three transfers at most; an ended one frees its slot at once while its line stays.
TEST(FileTransferTableTest, ThreeTransfersAtMostAndAnEndFreesTheSlot) {
    FileTransferTable table;
    for (const char* fid : {"f1", "f2", "f3"}) {
        ASSERT_TRUE(table.AddTransfer(Sending(fid)));
    }
    EXPECT_FALSE(table.HasFreeSlot());
    EXPECT_FALSE(table.AddTransfer(Sending("f4")));
    EXPECT_TRUE(table.EndTransfer("f2", FTS_REJECTED));
    EXPECT_TRUE(table.HasFreeSlot());
    EXPECT_FALSE(table.AddTransfer(Sending("f1")));  // an id in progress
    EXPECT_THAT(States(table), ElementsAre(FTS_WAITING, FTS_REJECTED, FTS_WAITING));
    EXPECT_FALSE(table.EndTransfer("f2", FTS_FAILED));
    EXPECT_FALSE(table.StartTransfer("f2"));
    EXPECT_FALSE(table.SetReceiverAddress("f2", "1.2.3.4", 5, 4));
    EXPECT_EQ(table.GetProgress("f2").size, 0u);
}

// Clearing keeps what is waiting or running; everything else goes, scans and viruses too.
TEST(FileTransferTableTest, ClearingKeepsOnlyWaitingAndRunningLines) {
    FileTransferTable table;
    ASSERT_TRUE(table.AddTransfer(Sending("waiting")));
    ASSERT_TRUE(table.AddTransfer(Sending("running")));
    ASSERT_TRUE(table.StartTransfer("running"));
    for (const int32_t state : {FTS_DONE, FTS_ENDED, FTS_REJECTED, FTS_FAILED}) {
        const std::string fid = "end" + std::to_string(state);
        ASSERT_TRUE(table.AddTransfer(Sending(fid)));
        table.EndTransfer(fid, state);
    }
    table.AddScanningEntry("c-1", "AID-1", "scan", "/x");
    table.AddScanningEntry("c-1", "AID-1", "virus", "/y");
    table.MarkVirusFound("virus");
    EXPECT_TRUE(table.HasActiveTransfer());

    table.RemoveFinishedEntries();
    std::vector<std::string> kept;
    for (const FileTransferEntry& entry : table.Entries()) {
        kept.push_back(entry.fid);
    }
    EXPECT_THAT(kept, ElementsAre("waiting", "running"));
}

// A later end never turns a done line into another state; ending a contact's transfers also
// marks its older lines ended, and leaves other contacts' alone.
TEST(FileTransferTableTest, EndsKeepDoneLinesAndEndOnlyThatContact) {
    FileTransferTable table;
    ASSERT_TRUE(table.AddTransfer(Sending("old", "AID-ANN")));
    table.EndTransfer("old", FTS_REJECTED);
    ASSERT_TRUE(table.AddTransfer(Sending("done", "AID-ANN")));
    table.EndTransfer("done", FTS_DONE);
    EXPECT_FALSE(table.EndTransfer("done", FTS_FAILED));
    ASSERT_TRUE(table.AddTransfer(Sending("ann", "AID-ANN")));
    ASSERT_TRUE(table.AddTransfer(Sending("cy", "AID-CY")));

    table.EndTransfersWith("AID-ANN");
    EXPECT_THAT(States(table), ElementsAre(FTS_ENDED, FTS_DONE, FTS_ENDED, FTS_WAITING));
    EXPECT_FALSE(table.HasTransfer("ann"));
    table.EndAllTransfers();
    EXPECT_THAT(States(table), ElementsAre(FTS_ENDED, FTS_DONE, FTS_ENDED, FTS_ENDED));
    EXPECT_TRUE(table.HasFreeSlot());
}

TEST(FileTransferTableTest, ProgressCountsWholeMinutesSinceTheStart) {
    std::atomic<int64_t> now{1000};
    FileTransferTable table({}, [&now] { return now.load(); });
    NewFileTransfer transfer = Sending("f");
    transfer.size = 5000;
    ASSERT_TRUE(table.AddTransfer(transfer));
    ASSERT_TRUE(table.StartTransfer("f"));
    now = 1000 + 2 * 60 + 59;
    const FileTransferProgress progress = table.GetProgress("f");
    EXPECT_EQ(progress.minutes, 2);
    EXPECT_EQ(progress.size, 5000u);
    EXPECT_EQ(progress.bytes_done, 0u);
}

// Each engine event becomes the command of its meaning, naming the transfer; the rest are not
// ends.
TEST(FileTransferSessionTest, EngineEventsBecomeTheirResults) {
    const struct {
        int32_t event;
        uint32_t command;  // 0: none
    } cases[] = {{XFER_EVT_STARTED, 0},
                 {XFER_EVT_SETUP_FAILED, CMD_FILE_TRANSFER_FAILED},
                 {XFER_EVT_SENT, CMD_FILE_TRANSFER_DONE},
                 {XFER_EVT_HOST_TIMEOUT, CMD_FILE_TRANSFER_FAILED},
                 {XFER_EVT_HOST_ABORTED, CMD_FILE_TRANSFER_FAILED},
                 {XFER_EVT_HOST_DONE, 0},
                 {XFER_EVT_RECEIVING, 0},
                 {XFER_EVT_RECEIVE_FAILED, CMD_FILE_TRANSFER_FAILED},
                 {XFER_EVT_RECEIVED, CMD_FILE_TRANSFER_DONE}};
    test::PostedCommands posted;
    FileTransfer transfer;
    transfer.fid = "fid-1";
    FileTransferSession session(transfer, posted.Worker(), 4);
    for (const auto& c : cases) {
        session.OnEngineEvent(c.event);
        std::unique_ptr<CoreCommand> command = posted.Next(c.command == 0 ? 50 : kWaitMs);
        if (c.command == 0) {
            EXPECT_EQ(command, nullptr) << c.event;
            continue;
        }
        ASSERT_NE(command, nullptr) << c.event;
        EXPECT_EQ(command->GetType(), c.command) << c.event;
        EXPECT_EQ(dynamic_cast<FileTransferIdCommand&>(*command).fid, "fid-1");
    }
    FileTransferSession silent(transfer, nullptr, 4);
    silent.OnEngineEvent(XFER_EVT_SENT);
}

// Two tables on loopback, one sending and one receiving, as two programs hold them.
class TwoTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = folder_.Path() / "source.bin";
        received_ = folder_.Path() / "in" / "source.bin";
        std::filesystem::create_directory(folder_.Path() / "in");
    }

    // The sender's and the receiver's transfers of one file, waiting.
    void Offer(const std::string& fid, std::size_t size, XferTiming timing) {
        test::WriteTestFile(source_, size);
        sending_ = std::make_unique<FileTransferTable>(timing);
        receiving_ = std::make_unique<FileTransferTable>(timing);
        NewFileTransfer out = Sending(fid, "AID-BOB");
        out.path = source_.string();
        out.size = static_cast<int32_t>(size);
        out.key = "0A1B2C3D4E5F6789";
        out.local_ip = net_.Host(1);
        out.local_port = kSenderPort;
        out.worker = sender_posts_.Worker();
        ASSERT_TRUE(sending_->AddTransfer(out));

        NewFileTransfer in = out;
        in.aid = "AID-ALICE";
        in.direction = kTransferReceiving;
        in.path = received_.string();
        in.local_ip = net_.Host(2);
        in.local_port = kReceiverPort;
        in.peer_ip = net_.Host(1);
        in.peer_port = kSenderPort;
        in.worker = receiver_posts_.Worker();
        ASSERT_TRUE(receiving_->AddTransfer(in));
        ASSERT_TRUE(sending_->SetReceiverAddress(fid, net_.Host(2), kReceiverPort, 4));
    }

    void Accept(const std::string& fid) {
        ASSERT_TRUE(receiving_->StartTransfer(fid));
        ASSERT_TRUE(sending_->StartTransfer(fid));
    }

    static constexpr uint32_t kSenderPort = 47101;
    static constexpr uint32_t kReceiverPort = 47102;
    test::TestNet net_;
    testing::TempFolder folder_;
    std::filesystem::path source_;
    std::filesystem::path received_;
    test::PostedCommands sender_posts_;
    test::PostedCommands receiver_posts_;
    std::unique_ptr<FileTransferTable> sending_;
    std::unique_ptr<FileTransferTable> receiving_;
};

// A finished receive keeps its file whatever end comes after it; the bytes are the sender's.
TEST_F(TwoTablesTest, ADoneFileIsKeptWhateverComesAfter) {
    Offer("f-done", 300'000, test::kFastTiming);
    Accept("f-done");
    ASSERT_NE(receiver_posts_.NextOf<CoreCommand>(CMD_FILE_TRANSFER_DONE, kWaitMs), nullptr);
    EXPECT_EQ(receiving_->GetProgress("f-done").bytes_done, 300'000u);
    EXPECT_TRUE(receiving_->EndTransfer("f-done", FTS_DONE));
    EXPECT_FALSE(receiving_->EndTransfer("f-done", FTS_REJECTED));
    receiving_->EndTransfersWith("AID-ALICE");
    EXPECT_THAT(States(*receiving_), ElementsAre(FTS_DONE));
    EXPECT_EQ(test::ReadTestFile(received_), test::ReadTestFile(source_));
    // The sender's file is never deleted.
    sending_->EndTransfer("f-done", FTS_FAILED);
    EXPECT_TRUE(std::filesystem::exists(source_));
}

// A receive cancelled half-way loses its partial file.
TEST_F(TwoTablesTest, ACancelledReceiveDeletesItsPartialFile) {
    Offer("f-cancel", 4'000'000, XferTiming{20.0, 10.0});
    Accept("f-cancel");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (receiving_->GetProgress("f-cancel").bytes_done == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(receiving_->GetProgress("f-cancel").bytes_done, 0u);
    ASSERT_TRUE(std::filesystem::exists(received_));
    EXPECT_TRUE(receiving_->EndTransfer("f-cancel", FTS_REJECTED));
    EXPECT_FALSE(std::filesystem::exists(received_));
    EXPECT_TRUE(sending_->EndTransfer("f-cancel", FTS_REJECTED));
}

// A file that appears at the chosen path before the data does is neither overwritten nor deleted.
TEST_F(TwoTablesTest, AFileThatAppearsMeanwhileIsLeftAlone) {
    Offer("f-taken", 10'000, test::kFastTiming);
    std::ofstream(received_) << "mine";
    Accept("f-taken");
    ASSERT_NE(receiver_posts_.NextOf<CoreCommand>(CMD_FILE_TRANSFER_FAILED, kWaitMs), nullptr);
    EXPECT_TRUE(receiving_->EndTransfer("f-taken", FTS_FAILED));
    std::stringstream content;
    content << std::ifstream(received_).rdbuf();
    EXPECT_EQ(content.str(), "mine");
}

// The receiving path is unique against files and against the other receives in progress.
TEST_F(TwoTablesTest, TwoOffersOfOneNameGetTwoPaths) {
    std::ofstream(received_) << "x";
    FileTransferTable table;
    for (const char* fid : {"r1", "r2"}) {
        NewFileTransfer in = Sending(fid);
        in.direction = kTransferReceiving;
        in.path = received_.string();
        ASSERT_TRUE(table.AddTransfer(in));
    }
    const std::string folder = (folder_.Path() / "in").string();
    std::vector<std::string> paths;
    for (const FileTransferEntry& entry : table.Entries()) {
        paths.push_back(entry.path);
    }
    EXPECT_THAT(paths, ElementsAre(folder + "/source(1).bin", folder + "/source(2).bin"));
}

}  // namespace
}  // namespace torvex
