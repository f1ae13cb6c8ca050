#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "foundation/configuration_texts.h"
#include "net/keep_nat_open_command.h"
#include "net/media_relay_endpoint.h"
#include "net/peer_user_agent.h"
#include "net/stun_client.h"
#include "presence/peer_notify_command.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/recording_peer_agent.h"
#include "tests/support/sip_udp_peer.h"
#include "tests/support/without_root.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

// The STUN server of these tests; its port 3478 is bound by the media test.
constexpr char kStun[] = "127.77.47.20";

const std::string kStunKeepAlive = std::string("sip ") + kStun + ":3478 1";
const std::string kPunchReach = "sip 198.51.100.7:6000 1";
const std::string kPunchNear = "sip 192.168.1.9:5060 1";

// A signed-in core behind a NAT of the given type, with a recording peer agent and the four
// contacts the keep-alive tells apart: reachable, blocked, offline, and unreachable but online.
class FirewallTickTest : public ::testing::Test {
protected:
    void SignIn(int32_t nat_type, const std::string& stun_server = kStun) {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = nat_type;
        nat.preserve_port = true;
        nat.mapped_port = 40000;
        env.nat_answers = {nat};
        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        texts.ApplyText("stun_server = " + stun_server + "\n");
        core.SetConfigurationTexts(texts);
        AppCoreProbe::Profile(core).login_id = "alice";
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        core.Worker()->SetDispatcher(this, &FirewallTickTest::Keep);
        auto recording = std::make_unique<test::RecordingPeerAgent>();
        agent = recording.get();
        AppCoreProbe::PeerAgentSlot(core) = std::move(recording);

        AddContact("REACH", 1, 0, 0, "198.51.100.7");
        AddContact("BLOCKED", 1, 1, 0, "198.51.100.8");
        AddContact("OFFLINE", 0, 0, 0, "198.51.100.9");
        AddContact("GONE", 2, 0, 1, "198.51.100.10");
        // Same public address as the user: reached at its private address.
        AddContact("NEAR", 3, 0, 0, "203.0.113.5");
    }

    void TearDown() override {
        core.StopCommandWorker();
        core.Reset();
    }

    void AddContact(const std::string& cid, int32_t presence, uint8_t blocked, uint8_t reachability,
                    const std::string& nat_ip) {
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = cid;
        contact->login_id = "login-" + cid;
        contact->presence = presence;
        contact->blocked = blocked;
        contact->reachability = reachability;
        contact->nat_ip = nat_ip;
        contact->nat_port = 6000;
        contact->ip = "192.168.1.9";
        contact->port = 5060;
        AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
    }

    // What one tick asked of the peer agent.
    std::vector<std::string> Tick() {
        agent->Clear();
        core.DispatchCommand(std::make_unique<KeepNatOpenCommand>(core.OwnProfile().login_id,
                                                                  core.OwnAddress(), 0, 0));
        return agent->Lines();
    }

    // One tick with a real agent behind a restrictive NAT whose STUN setting names another port.
    // Empty when the STUN address saw the keep-alive come from the SIP port, else what went wrong.
    std::string KeepAliveFromARealAgent() {
        test::UdpPeer stun("127.77.67.20", 3478);
        if (stun.Port() != 3478) {
            return "the STUN port is taken";
        }
        SignIn(NAT_PORT_RESTRICTED, "127.77.67.20:3479");
        auto real_agent = std::make_unique<PeerUserAgent>();
        real_agent->SetAddresses("127.77.67.1", 0, "127.77.67.1", 0, "ALICE", "127.77.67.21",
                                 "127.77.67.20");
        if (!real_agent->Start()) {
            return "the agent did not start";
        }
        const int sip_port = real_agent->LocalPort();
        AppCoreProbe::PeerAgentSlot(core) = std::move(real_agent);
        AppCoreProbe::Store(core).contacts.clear();
        core.DispatchCommand(std::make_unique<KeepNatOpenCommand>(core.OwnProfile().login_id,
                                                                  core.OwnAddress(), 0, 0));
        const auto seen = stun.Receive(5000);
        core.StopCommandWorker();
        core.Reset();
        if (!seen) {
            return "nothing reached the STUN address";
        }
        if (seen->port != sip_port || seen->bytes != std::string(1, '\0')) {
            return "it came from port " + std::to_string(seen->port) + ", not the SIP port " +
                   std::to_string(sip_port);
        }
        return {};
    }

    // One tick with two relayed calls behind an open NAT. Empty when the STUN address saw one
    // keep-alive from each call's announced port and no STUN keep-alive was asked of the agent.
    std::string MediaKeepAlivesFromTwoRelayedCalls() {
        test::UdpPeer stun(kStun, 3478);
        if (stun.Port() != 3478) {
            return "the STUN port is taken";
        }
        SignIn(NAT_FULL_CONE);
        std::vector<int> expected;
        for (const char* key : {"first", "second"}) {
            // The relay's own address answers nothing: only the keep-alives reach the STUN one.
            auto relay = std::make_unique<MediaRelayEndpoint>(
                "127.77.47.30", MediaRelayEndpoint::kRelayMode, "key");
            const int port = test::UdpPeer("127.77.47.1").Port();
            if (!relay->Start("127.77.47.1", port, "127.77.47.30", 4400)) {
                return "a media-relay endpoint did not start";
            }
            expected.push_back(port);
            AppCoreProbe::AddRelayedCall(core, key, std::move(relay));
        }
        const std::vector<std::string> asked = Tick();
        std::vector<int> from;
        for (int i = 0; i < 2; ++i) {
            const auto keep_alive = stun.Receive(5000);
            if (!keep_alive || keep_alive->bytes != std::string(1, '\0')) {
                return "a keep-alive did not come";
            }
            from.push_back(keep_alive->port);
        }
        core.StopCommandWorker();
        core.Reset();
        std::sort(from.begin(), from.end());
        std::sort(expected.begin(), expected.end());
        if (from != expected) {
            return "the keep-alives came from other ports than the calls'";
        }
        return std::count(asked.begin(), asked.end(), kStunKeepAlive) == 0
                   ? ""
                   : "an open NAT's SIP port was kept open too";
    }

    std::vector<std::unique_ptr<CoreCommand>> TakePosted() {
        core.StopCommandWorker();
        std::lock_guard lock(mutex);
        return std::move(posted);
    }

    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<FirewallTickTest*>(context);
        std::lock_guard lock(self->mutex);
        self->posted.push_back(std::move(command));
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};
    test::RecordingPeerAgent* agent = nullptr;
    std::mutex mutex;
    std::vector<std::unique_ptr<CoreCommand>> posted;
};

TEST_F(FirewallTickTest, ElevenPunchRoundsThenOneProbeRoundForTheReachableContactsOnly) {
    SignIn(NAT_PORT_RESTRICTED);
    for (int tick = 1; tick <= 11; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(Tick(), (std::vector<std::string>{kStunKeepAlive, kPunchReach, kPunchNear}));
    }
    EXPECT_EQ(Tick(), (std::vector<std::string>{kStunKeepAlive, "probe REACH 2", "probe NEAR 1"}));
    // The count starts again.
    EXPECT_EQ(Tick(), (std::vector<std::string>{kStunKeepAlive, kPunchReach, kPunchNear}));

    // The unreachable contact that is still online was told of the sign-in again, once.
    const auto commands = TakePosted();
    ASSERT_EQ(commands.size(), 1u);
    const auto* notify = dynamic_cast<PeerNotifyCommand*>(commands[0].get());
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->subtype, kNotifySignInOne);
    ASSERT_NE(notify->target, nullptr);
    EXPECT_EQ(notify->target->cid, "GONE");
    EXPECT_EQ(notify->presence, core.OwnPresence());
}

TEST_F(FirewallTickTest, WhileHiddenOnlyKeepAlivesLeaveAndTheCountStillWraps) {
    SignIn(NAT_SYMMETRIC);
    AppCoreProbe::SetHidden(core, 1);
    for (int tick = 1; tick <= 12; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(Tick(), std::vector<std::string>{kStunKeepAlive});
    }
    AppCoreProbe::SetHidden(core, 0);
    for (int tick = 1; tick <= 11; ++tick) {
        EXPECT_EQ(Tick(), (std::vector<std::string>{kStunKeepAlive, kPunchReach, kPunchNear}));
    }
    EXPECT_EQ(Tick(), (std::vector<std::string>{kStunKeepAlive, "probe REACH 2", "probe NEAR 1"}));
    EXPECT_EQ(TakePosted().size(), 1u);
}

// The whole tick with a real agent, as a user without network rights: the STUN server's socket
// sees the keep-alive come from the SIP port, sent to the standard port whatever the setting's.
TEST_F(FirewallTickTest, BehindARestrictiveNatTheKeepAliveLeavesFromTheSipPortWithoutRoot) {
    EXPECT_EQ(test::RunWithoutRoot([this] { return KeepAliveFromARealAgent(); }), "");
}

// Each relayed call's endpoint holds its announced port; the keep-alive leaves from there through
// the endpoint's own socket, as a user without network rights.
TEST_F(FirewallTickTest, AnOpenNatSendsNoStunKeepAliveButEveryRelayedCallsMediaPortIsKeptOpen) {
    EXPECT_EQ(test::RunWithoutRoot([this] { return MediaKeepAlivesFromTwoRelayedCalls(); }), "");
}

}  // namespace
}  // namespace torvex
