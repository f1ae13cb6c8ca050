// A core signs in through AppCore::SignIn against the local service, as the program does.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "foundation/blowfish.h"
#include "foundation/md5.h"
#include "foundation/text_helpers.h"
#include "net/peer_uat.h"
#include "net/peer_user_agent.h"
#include "platform/unique_fd.h"
#include "service/form_body.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::LocalServiceProcess;

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
// The first eight and last eight characters of bob's account id: B0B00002 and 9E0F1A02.
constexpr char kBobKey[] = "B0B000029E0F1A02";
// Used both for the socket and in bob's sign-in form. They have to agree, or what alice's agent
// sends would miss the test's socket.
constexpr int kBobPort = 51000;

using Copy = test::ProgramCopy;

// Bob's SIP port, held by the test: what alice's agent sends him lands here.
platform::UniqueFd BindUdp(const std::string& address, int port) {
    // If no socket can be made, bind fails on the invalid descriptor and the same empty result is
    // returned, so callers need just one check.
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    // Fails, for one, when the port is already held. The socket closes itself on return.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        return {};
    }
    return fd;
}

std::string Receive(int fd, int timeout_ms) {
    pollfd watched{fd, POLLIN, 0};
    // A timeout and a poll error both give an empty string, which Decipher passes on as empty, so
    // the caller's text check fails instead of hanging.
    if (poll(&watched, 1, timeout_ms) <= 0) {
        return {};
    }
    // A datagram longer than this is cut by recv, and the rest is lost.
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

std::string Decipher(std::string datagram, const std::string& key) {
    // Blowfish works on blocks of 8 bytes, so any other length cannot be a whole enciphered
    // message.
    if (datagram.empty() || datagram.size() % 8 != 0) {
        return {};
    }
    // Decrypts in place, which is why the datagram is taken by value. The key is used as its 16
    // characters, not as the bytes they would spell in hexadecimal.
    Blowfish(key.data(), key.size()).Decrypt(datagram.data(), datagram.size(), CIPHER_MODE_CBC);
    return datagram;
}

class CoreSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        // Bound before bob signs in, so the port is held by the time the service can give it to
        // alice.
        bob_socket = BindUdp(service.Address(12), kBobPort);
        ASSERT_TRUE(bob_socket.valid());
        // Bob is online with the facts of his own sign-in.
        ASSERT_NE(
            service
                .Post("signin", test::SignInBody("bob", "secret2", service.Address(12), kBobPort))
                .find("<LoginID>bob</LoginID>"),
            std::string::npos);
    }

    LocalServiceProcess service;
    platform::UniqueFd bob_socket;
};

TEST_F(CoreSignInTest, AliceSignsInWithBobInHerStoreAndHerAgentSpeaksTheirKeys) {
    Copy alice(service, 11);
    alice.core.SignIn("alice", "secret1", false);
    ASSERT_TRUE(alice.WaitForType(WEB_SIGNIN));
    // The sole report, as {ok, code, type}: success, no code, and the sign-in's type, 1.
    ASSERT_EQ(alice.Reports(), (std::vector<std::vector<int32_t>>{{1, 0, 1}}));

    const AddressProfile& own = alice.core.OwnAddress();
    EXPECT_EQ(own.local_ip, service.Address(11));
    EXPECT_EQ(own.nat_ip, service.Address(11));  // no NAT on loopback
    EXPECT_EQ(own.nat_type, 1);
    EXPECT_EQ(alice.core.OwnProfile().aid, kAliceAid);
    EXPECT_EQ(alice.core.OwnProfile().login_id, "alice");
    EXPECT_EQ(alice.core.OwnPresence(), 1u);

    ContactRecord bob;
    {
        // The store is shared with the core's own work, so it is read under its lock. Bob's record
        // is copied out, and the many checks below run without holding it.
        std::lock_guard lock(alice.core.ContactLock());
        ASSERT_EQ(AppCoreProbe::Store(alice.core).contacts.size(), 1u);
        bob = *AppCoreProbe::Store(alice.core).contacts.front();
        EXPECT_EQ(AppCoreProbe::Store(alice.core).groups.size(), 2u);
    }
    EXPECT_EQ(bob.login_id, "bob");
    EXPECT_EQ(bob.first_name, "Bob");
    EXPECT_EQ(bob.last_name, "Baker");
    // The address and the facts after it come from the form that SetUp posted for bob, passed on
    // in alice's sign-in answer.
    EXPECT_EQ(bob.ip, service.Address(12));
    EXPECT_EQ(bob.port, kBobPort);
    EXPECT_EQ(bob.time_zone, "-60.-60");
    EXPECT_EQ(bob.presence, 1);
    EXPECT_EQ(bob.nat_ip, service.Address(12));
    EXPECT_EQ(bob.nat_type, 1);
    EXPECT_EQ(bob.nat_port, kBobPort);
    EXPECT_EQ(bob.machine_type, 1);
    EXPECT_EQ(bob.hairpin, 1);
    EXPECT_EQ(bob.preserve_port, 1);
    EXPECT_EQ(bob.blocked, 0);
    EXPECT_EQ(bob.aid, kBobAid);
    // Online and visible: unreachable until bob answers alice's sign-in notification.
    EXPECT_EQ(bob.reachability, 1);

    // The service holds alice's facts as her form gave them: bob's next answer shows them.
    const std::string bob_view =
        service.Post("signin", test::SignInBody("bob", "secret2", service.Address(12), kBobPort));
    // Cut down to alice's entry, so that an equal fact about bob elsewhere in the answer cannot
    // satisfy the checks.
    const std::string alice_entry =
        test::Between(bob_view, "<CT><LoginID>alice</LoginID>", "</CT>");
    // What the core found out about itself, such as its ports and hairpin value, is taken from its
    // own profile, since the test cannot know it beforehand.
    for (const std::string& fact : std::vector<std::string>{
             "<IP>" + own.local_ip + "</IP>", "<Port>" + std::to_string(own.local_port) + "</Port>",
             "<TimeZone>" + own.time_zone + "</TimeZone>", "<Presence>1</Presence>",
             "<NatIP>" + own.nat_ip + "</NatIP>", "<NATType>1</NATType>",
             "<NATPort>" + std::to_string(own.nat_port) + "</NATPort>",
             "<MachineType>1</MachineType>",
             "<Hairpin>" + std::to_string(own.hairpin) + "</Hairpin>",
             "<PreservePort>" + std::to_string(own.preserve_port) + "</PreservePort>"}) {
        EXPECT_NE(alice_entry.find(fact), std::string::npos) << fact << " in " << alice_entry;
    }

    // Alice's agent runs on her SIP port and enciphers for bob with bob's own key.
    PeerUserAgent* agent = AppCoreProbe::PeerAgent(alice.core);
    ASSERT_NE(agent, nullptr);
    // The port the agent listens on has to be the one alice's form announced, or contacts would
    // send to the wrong place.
    EXPECT_EQ(agent->LocalPort(), static_cast<int32_t>(own.local_port));
    // Carries both of bob's addresses, the local and the NAT one, next to the path chosen from his
    // record.
    PeerContact to_bob{bob.login_id, bob.cid, bob.ip, bob.port, bob.nat_ip, bob.nat_port};
    agent->SendMessage(to_bob, alice.core.ChoosePeerPath(bob), "<torvex><IM/></torvex>");
    const std::string text = Decipher(Receive(bob_socket.get(), 5000), kBobKey);
    // Logins are written in capitals in the SIP addresses. The readable start also proves the key,
    // since another key would leave noise.
    EXPECT_TRUE(StartsWith(text, "MESSAGE sip:BOB@")) << text.substr(0, 40);
    EXPECT_NE(text.find("sip:ALICE@"), std::string::npos);
}

TEST_F(CoreSignInTest, ASecondCopyOfAliceEndsTheFirstCopysSession) {
    Copy first(service, 11);
    first.core.SignIn("alice", "secret1", false);
    ASSERT_TRUE(first.WaitForType(WEB_SIGNIN));
    ASSERT_EQ(first.Reports(), (std::vector<std::vector<int32_t>>{{1, 0, 1}}));

    Copy second(service, 21);
    second.core.SignIn("alice", "secret1", false);
    ASSERT_TRUE(second.WaitForType(WEB_SIGNIN));
    EXPECT_EQ(second.Reports(), (std::vector<std::vector<int32_t>>{{1, 0, 1}}));
    // Both copies are signed in as the same account, so the session id is what tells them apart.
    EXPECT_NE(second.core.OwnProfile().sid, first.core.OwnProfile().sid);

    // The first copy heard the shutdown on its SIP port and ended its session.
    ASSERT_TRUE(first.WaitForType(CMD_END_SESSION));
    const auto reports = first.Reports();
    // Code 2 marks an end heard over SIP, where the next test expects 1 for an end learned from an
    // answer. The report is searched for because its place among the others is not fixed.
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::vector<int32_t>{1, 2, 100}),
              reports.end());
    // Ending the session closes the request registry and removes the agent, so the first copy can
    // neither post nor send as alice.
    EXPECT_FALSE(AppCoreProbe::Requests(first.core)->IsOpen());
    EXPECT_EQ(AppCoreProbe::PeerAgent(first.core), nullptr);
}

TEST_F(CoreSignInTest, AnAnswerToTheEndedSessionEndsItUnreadAndUnreported) {
    // This copy takes its relay server to be elsewhere, so the shutdown does not reach it: it
    // learns of the second sign-in from the service's next answer.
    Copy first(service, 11, 3);
    first.core.SignIn("alice", "secret1", false);
    ASSERT_TRUE(first.WaitForType(WEB_SIGNIN));
    Copy second(service, 21);
    second.core.SignIn("alice", "secret1", false);
    ASSERT_TRUE(second.WaitForType(WEB_SIGNIN));
    ASSERT_EQ(second.Reports(), (std::vector<std::vector<int32_t>>{{1, 0, 1}}));

    // Started directly on the registry through the probe, so the test chooses exactly which
    // session id goes out.
    WebRequestSpec spec;
    spec.type = WEB_ADD_GROUP;
    spec.url = service.BaseUrl() + "/" + ConfigurationTexts::BuiltIn().Plain("add_group");
    // The first copy's sid, which the second sign-in has already ended at the service.
    spec.body = FormBody()
                    .Add("sid", first.core.OwnProfile().sid)
                    .Add("aid", kAliceAid)
                    .Add("name", "x")
                    .Text();
    ASSERT_TRUE(AppCoreProbe::Requests(first.core)->Start(spec));
    ASSERT_TRUE(first.WaitForType(CMD_END_SESSION));
    // The whole list is compared, so a report for the added group would fail the test: after the
    // sign-in there is just the session's end, with code 1.
    EXPECT_EQ(first.Reports(), (std::vector<std::vector<int32_t>>{{1, 0, 1}, {1, 1, 100}}));
    EXPECT_FALSE(AppCoreProbe::Requests(first.core)->IsOpen());
}

TEST_F(CoreSignInTest, AWrongPasswordIsRefusedAndStartsNothing) {
    Copy alice(service, 11);
    alice.core.SignIn("alice", "wrong", false);
    ASSERT_TRUE(alice.WaitForType(WEB_SIGNIN));
    // The refusal still gives a report of the sign-in's type, with ok at 0, so the program is told
    // the outcome.
    EXPECT_EQ(alice.Reports(), (std::vector<std::vector<int32_t>>{{0, 0, 1}}));
    // A successful sign-in would leave work behind; after a refusal neither timer may be running
    // and no recordings folder may be set.
    EXPECT_FALSE(AppCoreProbe::Timers(alice.core)->HasTimer(kTimerNetDetect));
    EXPECT_FALSE(AppCoreProbe::Timers(alice.core)->HasTimer(kTimerFirewall));
    EXPECT_TRUE(alice.core.RecordedCallsFolder().empty());
    std::string key;
    // Gives the folder name that belongs to the login, needed to look for folders under the name a
    // sign-in would use.
    HashName("alice", key);
    EXPECT_FALSE(std::filesystem::exists(alice.env.folder() / "data" / "recordedcalls" / key));
    EXPECT_FALSE(std::filesystem::exists(alice.env.folder() / "data" / "vm" / key));
    // The service agrees that no session was opened: 0, with nothing after the space.
    EXPECT_EQ(service.ControlGet("session?login=alice"), "0 ");
}

}  // namespace
}  // namespace torvex
