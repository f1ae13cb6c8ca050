#include "calls/video_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calls/video_peer_messages.h"
#include "calls/video_session.h"
#include "net/peer_uat.h"
#include "net/port_table.h"
#include "presence/peer_document.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kOwnAid[] = "a11ce001-7d2e-4c1b-9f3a-5b8e2d4c6a01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";

// The core as the desk sees it: what it sends, posts and reports is kept, and the STUN answer is
// the test's.
class JournalHost : public VideoDesk::Host, public test::RecordingHost {
public:
    JournalHost() : ports("127.77.60.1") {
        address.local_ip = "127.77.60.1";
        address.nat_ip = "198.51.100.1";
        profile.aid = kOwnAid;
    }

    PortTable* Ports() override { return &ports; }
    std::optional<PublicMapping> MapPublicPort(const std::string& /*local_ip*/,
                                               int32_t local_port) override {
        stun_asked_for.push_back(local_port);
        if (!stun_answers) {
            return std::nullopt;
        }
        return PublicMapping{stun_address, stun_port};
    }
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override {
        sent.push_back(contact.cid + " " + body);
    }

    PortTable ports;
    bool stun_answers = true;
    int stun_port = 61234;
    std::string stun_address = "203.0.113.9";
    std::vector<int> stun_asked_for;
    std::vector<std::string> sent;
};

class VideoDeskTest : public ::testing::Test {
protected:
    VideoDeskTest() {
        ContactRecord& bob = test::AddOnlineContact(book, "bob", "c-bob", kBobAid);
        bob.ip = "10.0.0.2";
        bob.nat_ip = "192.0.2.7";
        test::AddOnlineContact(book, "cy", "c-cy", "CY000003-0000-0000-0000-00000000C003");
    }

    std::unique_ptr<VideoMessageCommand> From(const std::string& cid, const std::string& aid,
                                              uint16_t kind, std::string ip = "192.0.2.7",
                                              int32_t port = 47000) {
        auto command = std::make_unique<VideoMessageCommand>();
        command->sender_cid = cid;
        command->kind = kind;
        command->aid = aid;
        command->ip = std::move(ip);
        command->port = port;
        return command;
    }

    // Runs what the desk posted, as the worker would.
    void RunPosted() {
        for (std::unique_ptr<CoreCommand>& command : host.posted) {
            desk.OnVideoMessage(static_cast<VideoMessageCommand&>(*command));
        }
        host.posted.clear();
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    VideoDesk desk{std::move(made_host), book};
};

TEST(VideoStreamKeyTest, FirstAndLastEightCharactersUpperCased) {
    const struct {
        const char* aid;
        const char* key;
    } cases[] = {
        {"a11ce001-7d2e-4c1b-9f3a-5b8e2d4c6a01", "A11CE0012D4C6A01"},
        {"0123456789abcdef", "0123456789ABCDEF"},
        {"0123456789ABCDEF", "0123456789ABCDEF"},
        {"abcdefghij", "ABCDEFGHCDEFGHIJ"},  // the halves overlap
        {"abc", "ABCABC"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoStreamKey(c.aid), c.key) << c.aid;
    }
}

// The public path asks STUN unless the NAT keeps ports; the private path never does. A mapping
// that cannot be used, or no STUN answer at all, fails the preparation.
TEST_F(VideoDeskTest, PreparationChoosesWhatToAdvertise) {
    const struct {
        const char* bob_nat;
        uint8_t preserve;
        bool stun_answers;
        const char* stun_address;
        bool prepared;
        const char* advertised;
        int32_t path;
        bool mapped;
    } cases[] = {
        {"198.51.100.1", 0, true, "203.0.113.9", true, "127.77.60.1", PEER_PATH_PRIVATE, false},
        {"192.0.2.7", 1, true, "203.0.113.9", true, "198.51.100.1", PEER_PATH_PUBLIC, false},
        {"192.0.2.7", 0, true, "203.0.113.9", true, "198.51.100.1", PEER_PATH_PUBLIC, true},
        {"192.0.2.7", 0, true, "0.0.0.0", false, "", 0, false},
        {"192.0.2.7", 0, true, "127.0.0.1", false, "", 0, false},
        {"192.0.2.7", 0, false, "", false, "", 0, false},
    };
    for (const auto& c : cases) {
        book.Write().FindContactByCid("c-bob")->nat_ip = c.bob_nat;
        host.address.preserve_port = c.preserve;
        host.stun_answers = c.stun_answers;
        host.stun_address = c.stun_address;
        host.stun_asked_for.clear();

        EXPECT_EQ(desk.Prepare("c-bob"), c.prepared) << c.bob_nat << " " << c.stun_address;
        const VideoSessionInfo record = desk.Copy();
        EXPECT_EQ(record.advertised_ip, c.advertised);
        EXPECT_EQ(record.peer_path, c.path);
        if (!c.prepared) {
            EXPECT_EQ(record.state, VIDEO_IDLE);
            EXPECT_EQ(record.local_port, -1);
            continue;
        }
        EXPECT_EQ(record.state, VIDEO_PENDING);
        EXPECT_EQ(record.peer_cid, "c-bob");
        EXPECT_EQ(record.local_ip, "127.77.60.1");
        EXPECT_GE(record.local_port, 45000);
        EXPECT_EQ(record.advertised_port, c.mapped ? 61234 : record.local_port);
        EXPECT_EQ(host.stun_asked_for.size(), c.mapped ? 1u : 0u);
        EXPECT_EQ(record.send_key, "A11CE0012D4C6A01");
        EXPECT_EQ(record.receive_key, "B0B000029E0F1A02");
        // The session binds the port itself.
        EXPECT_EQ(host.ports.SocketOf(record.local_port), -1);
    }
    EXPECT_FALSE(desk.Prepare("c-nobody"));
}

// The user's request, acceptance and end go out as the three documents with the record's
// advertised address as the worker finds it; the end resets the record at once.
TEST_F(VideoDeskTest, TheUsersMessagesGoOutWithTheAdvertisedAddress) {
    ASSERT_TRUE(desk.Prepare("c-bob"));
    const VideoSessionInfo record = desk.Copy();
    const std::string address = "<AID>" + std::string(kOwnAid) + "</AID><IP>" +
                                record.advertised_ip + "</IP><Port>" +
                                std::to_string(record.advertised_port) + "</Port>";
    desk.Request("c-bob");
    RunPosted();
    desk.Accept("c-bob");
    EXPECT_EQ(desk.Copy().state, VIDEO_ACTIVE);
    RunPosted();
    desk.Stop();
    EXPECT_EQ(desk.Copy().peer_cid, "");
    desk.Request("c-nobody");
    RunPosted();
    EXPECT_THAT(host.sent,
                ElementsAre("c-bob <torvex><VideoRequest>" + address + "</VideoRequest></torvex>",
                            "c-bob <torvex><VideoAccept>" + address + "</VideoAccept></torvex>",
                            "c-bob <torvex><VideoEnd><AID>" + std::string(kOwnAid) +
                                "</AID></VideoEnd></torvex>"));
}

// A request while idle prepares the session and announces it; while busy it is answered with an
// end that says so, and the session stays. Requests whose sender or address is not the contact's
// get nothing.
TEST_F(VideoDeskTest, IncomingRequests) {
    desk.OnVideoMessage(*From("c-cy", kBobAid, kVideoRequested));  // sender is not bob
    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoRequested, "203.0.113.66"));
    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoRequested, "192.0.2.7", 0));
    EXPECT_THAT(host.reports, IsEmpty());
    EXPECT_EQ(desk.Copy().state, VIDEO_IDLE);

    desk.OnVideoMessage(*From("c-bob", "b0b00002-3c4d-4e5f-8a6b-7c8d9e0f1a02", kVideoRequested));
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, 0, kReportVideoOpen)));
    const VideoSessionInfo record = desk.Copy();
    EXPECT_EQ(record.state, VIDEO_PENDING);
    EXPECT_EQ(record.peer_cid, "c-bob");
    EXPECT_EQ(record.remote_ip, "192.0.2.7");
    EXPECT_EQ(record.remote_port, 47000);

    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoRequested, "192.0.2.7", 47002));
    EXPECT_THAT(host.sent, ElementsAre("c-bob <torvex><VideoEnd><AID>" + std::string(kOwnAid) +
                                       "</AID><Busy>1</Busy></VideoEnd></torvex>"));
    EXPECT_EQ(desk.Copy().remote_port, 47000);
    EXPECT_EQ(host.reports.size(), 1u);
}

// Only the current peer's acceptance makes the session active, and only its end resets the
// session and closes the window.
TEST_F(VideoDeskTest, AcceptanceAndEndActOnlyFromThePeer) {
    ASSERT_TRUE(desk.Prepare("c-bob"));
    desk.OnVideoMessage(
        *From("c-cy", "CY000003-0000-0000-0000-00000000C003", kVideoAccepted, "10.0.0.2"));
    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoAccepted, "203.0.113.66"));
    EXPECT_EQ(desk.Copy().state, VIDEO_PENDING);
    EXPECT_THAT(host.reports, IsEmpty());

    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoAccepted, "10.0.0.2", 50000));
    EXPECT_EQ(desk.Copy().state, VIDEO_ACTIVE);
    EXPECT_EQ(desk.Copy().remote_ip, "10.0.0.2");
    EXPECT_EQ(desk.Copy().remote_port, 50000);

    desk.OnPeerEnded("c-cy", false);
    desk.OnPeerEnded("", false);
    EXPECT_EQ(desk.Copy().state, VIDEO_ACTIVE);
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, kVideoAcceptedCode, kReportVideoUpdate)));
    desk.OnPeerEnded("c-bob", false);
    EXPECT_EQ(desk.Copy().state, VIDEO_IDLE);
    EXPECT_EQ(desk.Copy().peer_cid, "");
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, kVideoAcceptedCode, kReportVideoUpdate),
                                          ElementsAre(1, 0, kReportVideoClose)));
    // With no session at all, an end closes nothing.
    desk.OnPeerEnded("c-bob", false);
    EXPECT_EQ(host.reports.size(), 2u);
}

// A busy contact's end of the user's own request still unanswered tells the window why; a busy
// mark on the end of a session that ran is an end like any other.
TEST_F(VideoDeskTest, ABusyContactsAnswerToTheRequestSaysSo) {
    ASSERT_TRUE(desk.Prepare("c-bob"));
    desk.OnPeerEnded("c-bob", true);
    EXPECT_EQ(desk.Copy().state, VIDEO_IDLE);
    ASSERT_TRUE(desk.Prepare("c-bob"));
    desk.OnVideoMessage(*From("c-bob", kBobAid, kVideoAccepted, "10.0.0.2", 50000));
    desk.OnPeerEnded("c-bob", true);
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, kVideoPeerBusyCode, kReportVideoClose),
                                          ElementsAre(1, kVideoAcceptedCode, kReportVideoUpdate),
                                          ElementsAre(1, 0, kReportVideoClose)));
}

}  // namespace
}  // namespace torvex
