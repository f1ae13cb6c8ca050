#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "commands/core_event.h"
#include "commands/end_session_command.h"
#include "commands/peer_state_command.h"
#include "core/app_core.h"
#include "net/stun_client.h"
#include "platform/headless/recording_speech.h"
#include "presence/peer_notify_command.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/recording_peer_agent.h"
#include "transfer/transfer_commands.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

// A core whose desktop share writes down whom it was asked to stop for.
class RecordingCore : public AppCore {
public:
    using AppCore::AppCore;
    void StopDesktopShareWithPeer(const std::string& cid) override {
        stopped_shares.push_back(cid);
    }
    std::vector<std::string> stopped_shares;
};

// A signed-in core (own public address 203.0.113.5) with a recording peer agent; what it posts
// to the worker, reports and delivers is kept for the test.
class PeerReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        nat.nat_type = NAT_RESTRICTED;
        nat.mapped_port = 40000;
        env.nat_answers = {nat};
        AppCoreProbe::Profile(core).login_id = "alice";
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        core.Worker()->SetDispatcher(this, &PeerReachabilityTest::Keep);
        auto recording = std::make_unique<test::RecordingPeerAgent>();
        agent = recording.get();
        AppCoreProbe::PeerAgentSlot(core) = std::move(recording);
        core.SetEventSink(this, &PeerReachabilityTest::Deliver);
        core.SetResultCallback(this, &PeerReachabilityTest::Report);

        auto group = std::make_unique<ContactGroup>();
        group->gid = "G1";
        group->group_name = "Friends";
        AppCoreProbe::Store(core).groups.push_back(std::move(group));
    }

    void TearDown() override {
        core.SetEventSink(nullptr, nullptr);
        core.SetResultCallback(nullptr, nullptr);
        core.StopCommandWorker();
        core.Reset();
    }

    ContactRecord& AddContact(const std::string& cid, int32_t nat_type, int32_t presence = 1) {
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = cid;
        contact->gid = "G1";
        contact->login_id = "login-" + cid;
        contact->aid = "AID-" + cid;
        contact->nat_ip = "198.51.100.7";
        contact->nat_port = 5070;
        contact->nat_type = nat_type;
        contact->presence = presence;
        ContactRecord& stored = *contact;
        AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
        return stored;
    }

    // Everything posted so far, once the worker has taken it.
    std::vector<std::unique_ptr<CoreCommand>> TakePosted() {
        core.StopCommandWorker();
        std::lock_guard lock(mutex);
        return std::move(posted);
    }

    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<PeerReachabilityTest*>(context);
        std::lock_guard lock(self->mutex);
        self->posted.push_back(std::move(command));
    }
    static void Deliver(void* context, std::unique_ptr<CoreEvent> event) {
        static_cast<PeerReachabilityTest*>(context)->events.push_back(std::move(event));
    }
    static void Report(void* context, uint8_t ok, int32_t code, int32_t request_type) {
        static_cast<PeerReachabilityTest*>(context)->reports.emplace_back(ok, code, request_type);
    }

    test::FakeCoreEnvironment env;
    RecordingCore core{env};
    test::RecordingPeerAgent* agent = nullptr;
    std::mutex mutex;
    std::vector<std::unique_ptr<CoreCommand>> posted;
    std::vector<std::unique_ptr<CoreEvent>> events;
    std::vector<std::tuple<uint8_t, int32_t, int32_t>> reports;
};

TEST_F(PeerReachabilityTest, RelayRoutesFollowTheTwoNatTypes) {
    struct Case {
        int32_t own;
        int32_t peer;
        int32_t port;
        std::vector<std::string> routes;
    };
    const std::string to = " login-C 198.51.100.7:5070";
    const std::vector<Case> cases = {
        {NAT_PORT_RESTRICTED, NAT_SYMMETRIC, 7000, {"relayed" + to}},
        {NAT_RESTRICTED, NAT_SYMMETRIC, 7000, {"punch" + to, "port login-C 198.51.100.7:7000"}},
        {NAT_RESTRICTED, NAT_SYMMETRIC, -1, {"punch" + to}},
        {NAT_OPEN, NAT_RESTRICTED, 7000, {"punch" + to}},
        {NAT_SYMMETRIC, NAT_PORT_RESTRICTED, -1, {"relayed" + to}},
        {NAT_SYMMETRIC, NAT_SYMMETRIC, 7000, {"relayed" + to}},
        {NAT_SYMMETRIC, NAT_RESTRICTED, 7000, {}},
        {NAT_PORT_RESTRICTED, NAT_PORT_RESTRICTED, -1, {"punch" + to}},
        {NAT_PORT_RESTRICTED, NAT_FULL_CONE, -1, {}},
        {NAT_FULL_CONE, NAT_FULL_CONE, 7000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " x " + std::to_string(c.peer));
        AppCoreProbe::OwnAddress(core).nat_type = c.own;
        ContactRecord contact;
        contact.login_id = "login-C";
        contact.nat_ip = "198.51.100.7";
        contact.nat_port = 5070;
        contact.nat_type = c.peer;
        contact.presence = 2;
        agent->Clear();
        core.AddRelayRoutes(contact, c.port);
        EXPECT_EQ(agent->Lines(), c.routes);
    }

    // Blocked, offline, or behind the user's own NAT: no routes at all.
    AppCoreProbe::OwnAddress(core).nat_type = NAT_RESTRICTED;
    ContactRecord contact;
    contact.login_id = "login-C";
    contact.nat_ip = "198.51.100.7";
    contact.nat_type = NAT_SYMMETRIC;
    contact.presence = 1;
    agent->Clear();
    for (auto change :
         {+[](ContactRecord& c) { c.blocked = 1; }, +[](ContactRecord& c) { c.presence = 0; },
          +[](ContactRecord& c) { c.nat_ip = "203.0.113.5"; }}) {
        ContactRecord changed = contact;
        change(changed);
        core.AddRelayRoutes(changed, 7000);
    }
    EXPECT_TRUE(agent->Lines().empty());
}

TEST_F(PeerReachabilityTest, APunchGoesFromTheSipPortOnlyWhenTheNatTypesNeedIt) {
    const std::vector<std::tuple<int32_t, int32_t, bool>> cases = {
        {NAT_RESTRICTED, NAT_RESTRICTED, true},
        {NAT_RESTRICTED, NAT_SYMMETRIC, true},
        {NAT_PORT_RESTRICTED, NAT_PORT_RESTRICTED, true},
        {NAT_PORT_RESTRICTED, NAT_SYMMETRIC, false},
        {NAT_FULL_CONE, NAT_RESTRICTED, false},
        {NAT_FULL_CONE, NAT_SYMMETRIC, false},
        {NAT_OPEN, NAT_PORT_RESTRICTED, false},
        {NAT_SYMMETRIC, NAT_RESTRICTED, false},
    };
    for (const auto& [own, peer, punched] : cases) {
        SCOPED_TRACE(std::to_string(own) + " x " + std::to_string(peer));
        AppCoreProbe::OwnAddress(core).nat_type = own;
        ContactRecord contact;
        contact.nat_ip = "198.51.100.7";
        contact.nat_port = 5070;
        contact.nat_type = peer;
        agent->Clear();
        core.PunchToContact(contact);
        EXPECT_EQ(agent->Lines(), punched ? std::vector<std::string>{"sip 198.51.100.7:5070 1"}
                                          : std::vector<std::string>{});
    }
}

TEST_F(PeerReachabilityTest, AnUnreachableContactLosesItsSessionsAndAnAnsweredProbeBringsItBack) {
    ContactRecord& bob = AddContact("C7", NAT_SYMMETRIC, 2);
    core.DispatchCommand(std::make_unique<PeerStateCommand>("nobody", 1));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(agent->Lines().empty());

    core.DispatchCommand(std::make_unique<PeerStateCommand>("C7", 1));
    EXPECT_EQ(bob.reachability, 1);
    EXPECT_EQ(agent->Lines(),
              (std::vector<std::string>{"remove punch login-C7", "remove port login-C7",
                                        "remove relayed login-C7"}));
    EXPECT_EQ(core.stopped_shares, std::vector<std::string>{"C7"});
    ASSERT_EQ(events.size(), 1u);
    const auto* gone = dynamic_cast<ContactUnreachableEvent*>(events[0].get());
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->cid, "C7");
    EXPECT_EQ(gone->gid, "G1");
    EXPECT_EQ(gone->group_name, "Friends");

    core.DispatchCommand(std::make_unique<PeerStateCommand>("C7", 0));
    EXPECT_EQ(bob.reachability, 0);
    ASSERT_EQ(events.size(), 2u);
    const auto* back = dynamic_cast<PresenceEvent*>(events[1].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->cid, "C7");
    EXPECT_EQ(back->group_name, "Friends");
    EXPECT_EQ(back->presence, 2u);
    EXPECT_EQ(back->came_online, 0);

    // The transfers with the contact were ended by its AID.
    const auto commands = TakePosted();
    ASSERT_EQ(commands.size(), 1u);
    const auto* end = dynamic_cast<EndFileTransfersCommand*>(commands[0].get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->contact, "AID-C7");
}

TEST_F(PeerReachabilityTest, EndingTheSessionForAGoneAdapterResetsAndReportsTheReason) {
    core.DispatchCommand(std::make_unique<EndSessionCommand>(0, ""));
    EXPECT_EQ(reports, (std::vector<std::tuple<uint8_t, int32_t, int32_t>>{{1, 0, 100}}));
    EXPECT_EQ(AppCoreProbe::PeerAgent(core), nullptr);
}

// A voice that writes down what it speaks and how.
class NotingVoice : public TextToSpeech {
public:
    explicit NotingVoice(std::vector<std::string>& spoken) : spoken_(spoken) {}
    bool Speak(const std::string& text, uint32_t flags) override {
        spoken_.push_back(text + " " + std::to_string(flags));
        return true;
    }

private:
    std::vector<std::string>& spoken_;
};

TEST_F(PeerReachabilityTest, SpeechIsQueuedForTheWorkerOnlyWhenThereIsAVoice) {
    AppCoreProbe::SpeechSlot(core).reset();
    EXPECT_FALSE(core.HasSpeech());
    EXPECT_FALSE(core.Speak("nobody hears this"));
    core.PostSpeak("nor this");

    std::vector<std::string> spoken;
    AppCoreProbe::SpeechSlot(core) = std::make_unique<NotingVoice>(spoken);
    EXPECT_TRUE(core.Speak("Ann Lee  is Online"));
    core.PostSpeak("queued");
    auto commands = TakePosted();
    ASSERT_EQ(commands.size(), 1u);
    core.DispatchCommand(std::move(commands[0]));
    EXPECT_EQ(spoken, (std::vector<std::string>{"Ann Lee  is Online 1", "queued 1"}));
}

// The voice made at sign-in reads a text up to its 4095th character and takes no empty text;
// without a voice of the platform there is none, and speaking reports false.
TEST_F(PeerReachabilityTest, TheVoiceMadeAtSignInReadsAtMost4095Characters) {
    AppCoreProbe::SpeechSlot(core).reset();
    auto spoken = std::make_shared<platform::SpokenTexts>();
    env.UseSpeech([spoken] { return std::make_unique<platform::RecordingSpeech>(spoken); });
    core.DispatchCommand(std::make_unique<CoreCommand>(CMD_CREATE_SPEECH));
    ASSERT_TRUE(core.HasSpeech());
    EXPECT_FALSE(core.Speak(""));
    EXPECT_TRUE(core.Speak(std::string(5000, 'a')));
    std::string accented;
    for (int i = 0; i < 4100; ++i) {
        accented += "\xC3\xA9";
    }
    EXPECT_TRUE(core.Speak(accented));
    const std::vector<std::string> texts = spoken->Texts();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], std::string(4095, 'a'));
    EXPECT_EQ(texts[1], accented.substr(0, 2 * 4095));

    core.Reset();
    EXPECT_FALSE(core.Speak("after sign-out"));
    env.UseSpeech(nullptr);
    core.DispatchCommand(std::make_unique<CoreCommand>(CMD_CREATE_SPEECH));
    EXPECT_FALSE(core.HasSpeech());
    EXPECT_FALSE(core.Speak("nobody"));
}

TEST_F(PeerReachabilityTest, RemovingAMediaRelayPortTakesOnlyTheFirstEqualPair) {
    core.AddMediaRelayPort("10.0.0.5", 5000);
    core.AddMediaRelayPort("10.0.0.5", 5002);
    core.AddMediaRelayPort("10.0.0.2", 5002);
    core.AddMediaRelayPort("10.0.0.5", 5002);
    core.RemoveMediaRelayPort("10.0.0.5", 5002);
    core.RemoveMediaRelayPort("10.0.0.9", 5000);
    using Pairs = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(core.MediaRelayPorts(),
              (Pairs{{"10.0.0.2", 5002}, {"10.0.0.5", 5000}, {"10.0.0.5", 5002}}));
    core.RemoveMediaRelayPort("10.0.0.5", 5002);
    EXPECT_EQ(core.MediaRelayPorts(), (Pairs{{"10.0.0.2", 5002}, {"10.0.0.5", 5000}}));
}

// A clean file is offered, and so is one for which no signatures could be loaded (the user told
// of it); a virus, a failed scan or one that could not look at all of the file offers nothing.
TEST_F(PeerReachabilityTest, AScanVerdictOffersTheFileOnlyWhenNothingWasLeftUnlooked) {
    for (int32_t result :
         {kScanClean, kScanVirusFound, kScanError, kScanBeyondLimits, kScanUnavailable}) {
        core.DispatchCommand(
            std::make_unique<ScanResultCommand>("F" + std::to_string(result), result, "C7",
                                                "/tmp/offer-" + std::to_string(result) + ".txt"));
    }
    EXPECT_EQ(reports, (std::vector<std::tuple<uint8_t, int32_t, int32_t>>{
                           {1, 0, 73}, {1, 0, 73}, {1, 0, 73}, {1, 0, 73}, {1, 2, 73}}));
    std::vector<std::string> offered;
    for (const auto& command : TakePosted()) {
        const auto* offer = dynamic_cast<OfferFileCommand*>(command.get());
        ASSERT_NE(offer, nullptr);
        ASSERT_EQ(offer->cids, std::vector<std::string>{"C7"});
        offered.push_back(offer->path);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"/tmp/offer-1.txt", "/tmp/offer-5.txt"}));
}

TEST_F(PeerReachabilityTest, OwnNetworkFactsGoOnlyToContactsThatNeedThem) {
    struct Case {
        int32_t own;
        uint8_t preserve_port;
        int32_t peer;
        bool sent;
    };
    const std::vector<Case> cases = {
        {NAT_SYMMETRIC, 1, NAT_RESTRICTED, true},  {NAT_SYMMETRIC, 0, NAT_PORT_RESTRICTED, false},
        {NAT_RESTRICTED, 1, NAT_SYMMETRIC, true},  {NAT_PORT_RESTRICTED, 0, NAT_OPEN, true},
        {NAT_PORT_RESTRICTED, 1, NAT_OPEN, false}, {NAT_OPEN, 1, NAT_RESTRICTED, false},
    };
    AddContact("C7", NAT_OPEN);
    std::vector<bool> sent;
    for (const Case& c : cases) {
        AppCoreProbe::OwnAddress(core).nat_type = c.own;
        AppCoreProbe::OwnAddress(core).preserve_port = c.preserve_port;
        AppCoreProbe::Store(core).contacts.front()->nat_type = c.peer;
        core.NotifyContactOfSelf("C7");
        core.NotifyContactOfSelf("unknown");
    }
    std::size_t next = 0;
    const auto commands = TakePosted();
    for (const Case& c : cases) {
        if (!c.sent) {
            continue;
        }
        ASSERT_LT(next, commands.size());
        const auto* notify = dynamic_cast<PeerNotifyCommand*>(commands[next++].get());
        ASSERT_NE(notify, nullptr);
        EXPECT_EQ(notify->subtype, kNotifyPc);
        EXPECT_EQ(notify->target->cid, "C7");
        EXPECT_EQ(notify->target->nat_type, c.peer);
    }
    EXPECT_EQ(next, commands.size());
}

}  // namespace
}  // namespace torvex
