#include "transfer/udp_file_sender.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tests/transfer/xfer_test_support.h"

namespace torvex {
namespace {

using test::XferTestPeer;
using Events = std::vector<int32_t>;

UdpXferPacket Packet(uint32_t function, uint32_t tx_id) {
    UdpXferPacket packet;
    packet.function = function;
    packet.tx_id = tx_id;
    return packet;
}

// The test plays the receivers; the cases' scripts reach into the fixture.
class UdpFileSenderTest : public ::testing::Test {
public:
    void SetUp() override {
        test::WriteTestFile(source_, 1000);
        ASSERT_TRUE(host_.IsOpen());
    }

    UdpFileSender& NewSender(XferTiming timing = test::kFastTiming) {
        sender_.reset();
        owner_ = std::make_unique<test::RecordingOwner>();
        sender_ =
            std::make_unique<UdpFileSender>(source_, sender_ip_, 0, 0, owner_.get(), 4, timing);
        return *sender_;
    }

    // Answers the sender's announce with a registration; its transaction id.
    uint32_t RegisterHost() {
        const auto announce = host_.Expect(XFER_ANNOUNCE);
        EXPECT_TRUE(announce);
        host_.Send(Packet(XFER_REGISTER, announce->tx_id), sender_ip_, sender_->LocalPort());
        EXPECT_TRUE(host_.Expect(XFER_CONFIRM));
        return announce->tx_id;
    }

    // The reason of the next abort that the peer receives.
    std::string AbortTextAt(XferTestPeer& peer) {
        const auto abort = peer.Expect(XFER_ABORT);
        return abort ? ReadXferAbortText(*abort) : "no abort";
    }

    test::TestNet net_;
    torvex::testing::TempFolder folder_;
    std::string sender_ip_ = net_.Host(1);
    std::string host_ip_ = net_.Host(2);
    std::filesystem::path source_ = folder_.Path() / "report.doc";
    XferTestPeer host_{host_ip_};
    std::unique_ptr<test::RecordingOwner> owner_;
    std::unique_ptr<UdpFileSender> sender_;
};

TEST_F(UdpFileSenderTest, RegistrationAnswersStrangersAndMistakes) {
    // Registration lasts about six seconds: time for every exchange below on a busy machine.
    UdpFileSender& sender = NewSender(XferTiming{1000.0, 2.0});
    XferTestPeer silent_host(net_.Host(3));
    ASSERT_TRUE(sender.AddHost(host_ip_, host_.Port(), 0, 4));
    ASSERT_TRUE(sender.AddHost(net_.Host(3), silent_host.Port(), 0, 4));
    ASSERT_TRUE(sender.Start());
    const uint16_t port = sender.LocalPort();

    const auto announce = host_.Expect(XFER_ANNOUNCE);
    ASSERT_TRUE(announce);
    const XferAnnounce file = ReadXferAnnounce(*announce);
    EXPECT_EQ(file.size, 1000u);
    EXPECT_EQ(file.blocks, 1u);
    EXPECT_EQ(file.sections, 1u);
    EXPECT_EQ(file.name, "report.doc");
    const uint32_t tx = announce->tx_id;

    XferTestPeer stranger(net_.Host(4));
    stranger.Send(UdpXferPacket::KeepAlive(0), sender_ip_, port);
    stranger.Send(Packet(XFER_REGISTER, tx), sender_ip_, port);
    const auto answer = stranger.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->function, XFER_ABORT) << "the keep-alive had no answer";
    EXPECT_EQ(ReadXferAbortText(*answer), "Not in host list");

    XferTestPeer other_endpoint(host_ip_);
    UdpXferPacket foreign = Packet(XFER_REGISTER, tx);
    foreign.endpoint = 5;
    other_endpoint.Send(foreign, sender_ip_, port);
    EXPECT_EQ(AbortTextAt(other_endpoint), "Not in host list");

    host_.Send(Packet(XFER_REGISTER, tx + 1), sender_ip_, port);
    EXPECT_EQ(AbortTextAt(host_), "Invalid txID");
    host_.Send(Packet(XFER_DATA, tx), sender_ip_, port);
    EXPECT_EQ(AbortTextAt(host_), "Invalid function");

    for (int i = 0; i < 2; ++i) {
        host_.Send(Packet(XFER_REGISTER, tx), sender_ip_, port);
        ASSERT_TRUE(host_.Expect(XFER_CONFIRM)) << "registration " << i + 1;
    }
    EXPECT_EQ(sender.GetHostStatus(host_ip_, 0), XFER_HOST_REGISTERED);

    // The silent host runs out of announces; the registered one gets the file.
    ASSERT_TRUE(host_.Expect(XFER_DATA));
    const auto ask = host_.Expect(XFER_END_OF_SECTION);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->section, 1u);
    UdpXferPacket final_status = Packet(XFER_STATUS, tx);
    final_status.missing = kXferFinalStatus;
    host_.Send(final_status, sender_ip_, port);
    EXPECT_TRUE(host_.Expect(XFER_COMPLETE));
    ASSERT_TRUE(owner_->WaitFor(XFER_EVT_SENT));
    EXPECT_EQ(owner_->Events(),
              (Events{XFER_EVT_HOST_TIMEOUT, XFER_EVT_STARTED, XFER_EVT_HOST_DONE, XFER_EVT_SENT}));
    EXPECT_EQ(sender.GetHostStatus(net_.Host(3), 0), XFER_HOST_NEVER_REGISTERED);
    EXPECT_EQ(sender.GetHostStatus(net_.Host(9), 0), XFER_HOST_TIMED_OUT) << "no such host";
}

TEST_F(UdpFileSenderTest, EveryFailureEndsWithAnEvent) {
    struct Case {
        const char* name;
        std::function<void(UdpFileSenderTest&)> play;  // the host's part, if any
        Events events;
        int32_t host_status;
    };
    const Case cases[] = {
        {"no host at all", nullptr, Events{XFER_EVT_SETUP_FAILED}, XFER_HOST_TIMED_OUT},
        {"host aborts while registering",
         [](UdpFileSenderTest& t) {
             const auto announce = t.host_.Expect(XFER_ANNOUNCE);
             ASSERT_TRUE(announce);
             t.host_.Send(Packet(XFER_ABORT, announce->tx_id), t.sender_ip_,
                          t.sender_->LocalPort());
         },
         Events{XFER_EVT_HOST_ABORTED, XFER_EVT_HOST_TIMEOUT}, XFER_HOST_NEVER_REGISTERED},
        {"host never answers a status request",
         [](UdpFileSenderTest& t) {
             t.RegisterHost();
             for (int i = 0; i < 3; ++i) {
                 ASSERT_TRUE(t.host_.Expect(XFER_END_OF_SECTION)) << "request " << i + 1;
             }
         },
         Events{XFER_EVT_STARTED, XFER_EVT_HOST_TIMEOUT}, XFER_HOST_TIMED_OUT},
        {"the time budget runs out",
         [](UdpFileSenderTest& t) {
             const uint32_t tx = t.RegisterHost();
             // The block is reported missing for ever.
             while (!t.owner_->Has(XFER_EVT_SETUP_FAILED)) {
                 const auto ask = t.host_.Next(nullptr, std::chrono::milliseconds(100));
                 if (ask && ask->function == XFER_END_OF_SECTION) {
                     UdpXferPacket status = Packet(XFER_STATUS, tx);
                     status.section = ask->section;
                     status.pass = ask->pass;
                     status.missing = 1;
                     SetXferMissingBit(status, 0);
                     t.host_.Send(status, t.sender_ip_, t.sender_->LocalPort());
                 }
             }
         },
         Events{XFER_EVT_STARTED, XFER_EVT_SETUP_FAILED}, XFER_HOST_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpFileSender& sender = NewSender();
        if (c.play) {
            ASSERT_TRUE(sender.AddHost(host_ip_, host_.Port(), 0, 4));
        }
        ASSERT_TRUE(sender.Start());
        if (c.play) {
            c.play(*this);
        }
        ASSERT_TRUE(owner_->WaitFor(c.events.back()));
        sender.Stop();
        EXPECT_EQ(sender.GetStatus(), XFER_SENDER_FAILED);
        EXPECT_EQ(owner_->Events(), c.events);
        EXPECT_EQ(sender.GetHostStatus(host_ip_, 0), c.host_status);
        while (host_.Next(nullptr, std::chrono::milliseconds(0))) {
        }
    }
}

TEST_F(UdpFileSenderTest, StartFailuresReportAtOnce) {
    struct Case {
        const char* name;
        std::string path;
        std::string local_ip;
    };
    const Case cases[] = {
        {"missing file", (folder_.Path() / "gone").string(), sender_ip_},
        {"a folder", folder_.Path().string(), sender_ip_},
        {"no address", source_.string(), "not an address"},
    };
    for (const Case& c : cases) {
        test::RecordingOwner owner;
        UdpFileSender sender(c.path, c.local_ip, 0, 0, &owner, 4, test::kFastTiming);
        EXPECT_FALSE(sender.Start()) << c.name;
        EXPECT_EQ(sender.GetStatus(), XFER_SENDER_FAILED) << c.name;
        EXPECT_EQ(owner.Events(), Events{XFER_EVT_SETUP_FAILED}) << c.name;
    }
}

TEST_F(UdpFileSenderTest, HostsAreLimitedToAHundred) {
    UdpFileSender& sender = NewSender();
    for (int i = 0; i < UdpFileSender::kMaxHosts; ++i) {
        ASSERT_TRUE(sender.AddHost(host_ip_, 1000 + i, 0, 4));
    }
    EXPECT_FALSE(sender.AddHost(host_ip_, 2000, 0, 4));
    EXPECT_FALSE(NewSender().AddHost("10.0.0", 1, 0, 4));
}

}  // namespace
}  // namespace torvex
