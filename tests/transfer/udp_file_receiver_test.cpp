#include "transfer/udp_file_receiver.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/transfer/xfer_test_support.h"

namespace torvex {
namespace {

using test::XferTestPeer;
using Events = std::vector<int32_t>;

constexpr uint32_t kTx = 0x12345678;
constexpr char kKey[] = "0A1B2C3D4E5F6789";

// The test plays the sender.
class UdpFileReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sender_.IsOpen());
        test::WriteTestFile(source_, 2 * 1404 + 100);
        bytes_ = test::ReadTestFile(source_);
    }

    UdpFileReceiver& StartReceiver(const std::filesystem::path& path) {
        receiver_ = std::make_unique<UdpFileReceiver>(
            path, receiver_ip_, 0, 0, sender_ip_, sender_.Port(), 0, &owner_, test::kFastTiming);
        receiver_->SetKey(kKey);
        EXPECT_TRUE(receiver_->Start());
        return *receiver_;
    }

    void Send(UdpXferPacket packet) {
        packet.tx_id = kTx;
        sender_.Send(packet, receiver_ip_, receiver_->LocalPort());
    }

    void Announce(uint64_t size, uint32_t blocks, uint32_t sections, uint32_t tx = kTx) {
        UdpXferPacket announce;
        announce.function = XFER_ANNOUNCE;
        WriteXferAnnounce(announce, {size, blocks, sections, "../../etc/passwd"});
        announce.tx_id = tx;
        sender_.Send(announce, receiver_ip_, receiver_->LocalPort());
    }

    // Announces the test file and confirms the registration.
    void AnnounceAndConfirm() {
        Announce(bytes_.size(), 3, 1);
        const auto registration = sender_.Expect(XFER_REGISTER);
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->tx_id, kTx);
        Send(Simple(XFER_CONFIRM));
    }

    static UdpXferPacket Simple(uint32_t function) {
        UdpXferPacket packet;
        packet.function = function;
        return packet;
    }

    void SendBlock(uint32_t block, uint32_t length = 0, uint32_t endpoint = 0) {
        UdpXferPacket data = Simple(XFER_DATA);
        data.block = block;
        data.section = 1;
        data.pass = 1;
        data.endpoint = endpoint;
        data.length = length != 0 ? length : XferLayout::BlockLength(block, bytes_.size());
        std::copy_n(bytes_.begin() + block * 1404, XferLayout::BlockLength(block, bytes_.size()),
                    data.body.begin());
        Send(data);
    }

    // The receiver's answer to a status request.
    std::optional<UdpXferPacket> AskStatus(uint32_t section, uint32_t pass) {
        UdpXferPacket ask = Simple(XFER_END_OF_SECTION);
        ask.section = section;
        ask.pass = pass;
        Send(ask);
        return sender_.Expect(XFER_STATUS);
    }

    test::TestNet net_;
    torvex::testing::TempFolder folder_;
    std::string sender_ip_ = net_.Host(1);
    std::string receiver_ip_ = net_.Host(2);
    std::filesystem::path source_ = folder_.Path() / "source.bin";
    std::filesystem::path target_ = folder_.Path() / "target.bin";
    std::vector<char> bytes_;
    XferTestPeer sender_{sender_ip_, kKey};
    test::RecordingOwner owner_;
    std::unique_ptr<UdpFileReceiver> receiver_;
};

TEST_F(UdpFileReceiverTest, WritesEachBlockOnceAndReportsWhatIsMissing) {
    UdpFileReceiver& receiver = StartReceiver(target_);
    AnnounceAndConfirm();
    Announce(5000, 4, 1, kTx + 1);  // a second announce changes nothing

    SendBlock(1);
    SendBlock(1);        // a duplicate is not counted
    SendBlock(0, 0, 7);  // another endpoint
    SendBlock(0, 100);   // too short for a block that is not the last
    SendBlock(2);        // the short last block
    const auto status = AskStatus(1, 1);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->section, 1u);
    EXPECT_EQ(status->pass, 1u);
    EXPECT_EQ(status->missing, 1u);
    EXPECT_TRUE(IsXferMissingBit(*status, 0));
    EXPECT_FALSE(IsXferMissingBit(*status, 1));
    EXPECT_EQ(receiver.GetBytesDone(), 1404u + 100u);

    SendBlock(0);
    const auto last = AskStatus(1, 2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->missing, kXferFinalStatus);
    Send(Simple(XFER_COMPLETE));
    ASSERT_TRUE(owner_.WaitFor(XFER_EVT_RECEIVED));
    EXPECT_EQ(owner_.Events(), (Events{XFER_EVT_RECEIVING, XFER_EVT_RECEIVED}));
    EXPECT_EQ(receiver.GetStatus(), XFER_RECEIVER_DONE);
    EXPECT_EQ(test::ReadTestFile(target_), bytes_);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "passwd"));
}

TEST_F(UdpFileReceiverTest, ALoneMissingLastBlockIsReportedWhenAskedAgain) {
    StartReceiver(target_);
    AnnounceAndConfirm();
    SendBlock(0);
    SendBlock(1);

    UdpXferPacket first = Simple(XFER_END_OF_SECTION);
    first.section = 1;
    first.pass = 1;
    Send(first);
    // Section 4 is not in the file; its answer comes first when the request above had none.
    const auto beyond = AskStatus(4, 1);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->section, 4u);
    EXPECT_EQ(beyond->missing, 0u);

    const auto again = AskStatus(1, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->missing, 1u);
    EXPECT_TRUE(IsXferMissingBit(*again, 2));
}

TEST_F(UdpFileReceiverTest, LostRegistrationAndConfirmationAreMadeGood) {
    UdpFileReceiver& receiver = StartReceiver(target_);
    Announce(bytes_.size(), 3, 1);
    ASSERT_TRUE(sender_.Expect(XFER_REGISTER));
    Announce(bytes_.size(), 3, 1);
    ASSERT_TRUE(sender_.Expect(XFER_REGISTER)) << "the announce came again: register again";

    // No confirmation: the data itself shows that the sender took the registration.
    for (uint32_t block = 0; block < 3; ++block) {
        SendBlock(block);
    }
    const auto status = AskStatus(1, 1);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->missing, kXferFinalStatus);
    // The final status was lost: asked again, the receiver says it again.
    const auto again = AskStatus(1, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->missing, kXferFinalStatus);

    // XFER_COMPLETE is lost too: the file is whole all the same.
    ASSERT_TRUE(owner_.WaitFor(XFER_EVT_RECEIVED));
    EXPECT_EQ(receiver.GetStatus(), XFER_RECEIVER_DONE);
    EXPECT_EQ(test::ReadTestFile(target_), bytes_);
}

TEST_F(UdpFileReceiverTest, FailuresAbortAndReport) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        uint64_t size;
        uint32_t blocks;
        uint32_t sections;
        std::string reason;  // empty: the sender aborts after the confirmation
    };
    const Case cases[] = {
        {"counts that do not match the size", target_, 3000, 1, 1, "Invalid announce"},
        {"a folder that is not there", folder_.Path() / "none" / "x", 10, 1, 1,
         "Error opening data file"},
        {"the sender aborts", target_, bytes_.size(), 3, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver_.reset();
        test::RecordingOwner owner;
        receiver_ = std::make_unique<UdpFileReceiver>(c.path, receiver_ip_, 0, 0, sender_ip_,
                                                      sender_.Port(), 0, &owner, test::kFastTiming);
        receiver_->SetKey(kKey);
        ASSERT_TRUE(receiver_->Start());
        Announce(c.size, c.blocks, c.sections);
        if (c.reason.empty()) {
            ASSERT_TRUE(sender_.Expect(XFER_REGISTER));
            Send(Simple(XFER_CONFIRM));
            Send(Simple(XFER_ABORT));
        } else {
            const auto abort = sender_.Expect(XFER_ABORT);
            ASSERT_TRUE(abort);
            EXPECT_EQ(ReadXferAbortText(*abort), c.reason);
        }
        ASSERT_TRUE(owner.WaitFor(XFER_EVT_RECEIVE_FAILED));
        receiver_->Stop();
        EXPECT_EQ(receiver_->GetStatus(), XFER_RECEIVER_FAILED);
        EXPECT_EQ(owner.Events(), Events{XFER_EVT_RECEIVE_FAILED});
        receiver_.reset();
    }
}

TEST_F(UdpFileReceiverTest, GivesUpWhenNoAnnounceComes) {
    UdpFileReceiver& receiver = StartReceiver(target_);
    ASSERT_TRUE(owner_.WaitFor(XFER_EVT_RECEIVE_FAILED));
    EXPECT_EQ(receiver.GetStatus(), XFER_RECEIVER_FAILED);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

}  // namespace
}  // namespace torvex
