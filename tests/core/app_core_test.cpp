/*
 * Runs whole sign-ins of an AppCore against a fake environment and checks what gets built, in
 * which order, and what a reset or the destructor takes down again. SignInFixture holds the
 * environment and the core; a test first scripts the environment (NAT answers, adapters, engines
 * that refuse to start), then signs in, then reads the journal, where makings, calls and
 * destructions stand as plain text. Tests clear the journal between phases, so that an expected
 * list covers the later phase alone. Some tests switch the fake to real requests, STUN probes or
 * sockets on loopback addresses, and the last ones use the system environment without signing in.
 */
#include "core/app_core.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_helpers.h"
#include "net/stun_client.h"
#include "platform/unique_fd.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stun_responder.h"

namespace torvex {
namespace {

using test::FakeCoreEnvironment;
using ::testing::ElementsAre;

// The URL expected in the journal when a core on the built-in texts asks the service for its
// public address.
constexpr char kPublicAddressUrl[] = "https://service.torvex.invalid/ws/get_public_ip";

// Builds one scripted detection result. The mapped port is fixed at 40000, below the 45000 where
// SIP ports start here, so a test can tell a detected port from the SIP port standing in for it.
StunResult Nat(std::string ip, int32_t type, bool preserve_port = true) {
    StunResult nat;
    nat.mapped_address = std::move(ip);
    nat.nat_type = type;
    nat.mapped_port = 40000;
    nat.preserve_port = preserve_port;
    return nat;
}

// Counts whole, exact entries: "~audio player" is not matched by "audio player shutdown".
size_t CountOf(const std::vector<std::string>& journal, const std::string& entry) {
    return std::count(journal.begin(), journal.end(), entry);
}

// A core over a fake environment, with the built-in configuration texts as the program has them.
struct SignInFixture {
    // The texts have to be there before the sign-in. Tests that need another service, STUN server
    // or local address set changed texts again between this constructor and SignIn.
    SignInFixture() : core(env) {
        core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
        core.SetRegistryRoot("Software\\torvex");
    }

    // The core writes to error only for failures that have a code of their own. After a success,
    // or a failure without a code, the preset kResultNeverStarted is still there, and the tests
    // compare against it.
    bool SignIn() { return core.Initialise("alice", error); }

    // Declared before the core, so it is destroyed after it: the core's destructor still journals
    // its teardown into this environment.
    FakeCoreEnvironment env;
    AppCore core;
    int32_t error = kResultNeverStarted;  // as the sign-in code presets it
};

TEST(AppCoreLifecycleTest, SignInBuildsTheSessionInOrderAndResetTearsItDown) {
    SignInFixture f;
    // One usable answer is enough. A failed detection would add "sleep 5000" to the journal and
    // break the exact list below.
    f.env.nat_answers = {Nat("203.0.113.5", 2)};
    ASSERT_TRUE(f.SignIn());

    // ElementsAre compares the complete journal, so an additional, missing or swapped step fails
    // as well. The NAT detection has to come before the worker and the agent, because the agent is
    // given the detected address and port.
    EXPECT_THAT(
        f.env.journal,
        ElementsAre("make spell checker", "make adapter info 127.0.0.2",
                    "make port table 127.0.0.2", "detect NAT", "make worker", "make timer service",
                    "make media manager", "media manager init 127.0.0.2", "make peer user agent",
                    "peer user agent worker", "peer user agent start", "make feed store",
                    "make audio player", "make file transfer table"));

    const AddressProfile& own = f.core.OwnAddress();
    EXPECT_EQ(own.local_ip, "127.0.0.2");
    EXPECT_EQ(own.dns, "127.0.0.53");
    EXPECT_EQ(own.gateway, "127.0.0.254");
    EXPECT_EQ(own.domain, "torvex.test");
    // The port is chosen at run time, so its lower bound is all that can be checked.
    EXPECT_GE(own.local_port, 45000u);
    EXPECT_FALSE(own.time_zone.empty());
    EXPECT_EQ(own.nat_ip, "203.0.113.5");
    EXPECT_EQ(own.nat_type, 2);
    EXPECT_EQ(own.nat_port, 40000);
    // 1 means that STUN found the address; an address learned from the service leaves 0 here.
    EXPECT_EQ(f.core.Session().nat_detected, 1);
    EXPECT_TRUE(test::AppCoreProbe::Requests(f.core)->IsOpen());
    EXPECT_FALSE(f.core.IsRestrictiveNat());
    EXPECT_NE(f.core.Worker(), nullptr);
    // The users' folders are made in the data folder, never beside the program.
    for (const char* folder : {"cpics", "recordedcalls", "vm", "rngt"}) {
        EXPECT_TRUE(std::filesystem::is_directory(f.env.folder() / "data" / folder)) << folder;
        EXPECT_FALSE(std::filesystem::exists(f.env.folder() / folder)) << folder;
    }
    EXPECT_EQ(f.core.ContactPicturesFolder(), (f.env.folder() / "data" / "cpics").string());

    const FakeCoreEnvironment::PeerAgentSetup& agent = f.env.peer_agent;
    EXPECT_EQ(agent.local_ip, "127.0.0.2");
    // The agent has to use the very port that the NAT detection examined, or the mapped address
    // and port would belong to another socket.
    EXPECT_EQ(agent.sip_port, static_cast<int32_t>(own.local_port));
    EXPECT_EQ(agent.nat_ip, "203.0.113.5");
    EXPECT_EQ(agent.nat_port, 40000);
    // The sign-in was made as "alice"; the agent gets the name in upper case.
    EXPECT_EQ(agent.user_name, "ALICE");
    EXPECT_EQ(agent.relay_server, "198.51.100.21");
    EXPECT_EQ(agent.stun_server, "198.51.100.20");
    // The name has no fixed value to compare with, so its form is checked: 36 characters,
    // unchanged by ToUpper.
    EXPECT_EQ(agent.relay_name.size(), 36u);
    EXPECT_EQ(agent.relay_name, ToUpper(agent.relay_name));

    f.env.journal.clear();
    f.core.Reset();
    // The player is detached from the media manager before either goes; each SIP agent gets a
    // moment to wind down; the web requests are cancelled, and no new one starts.
    EXPECT_THAT(
        f.env.journal,
        ElementsAre("~timer service", "~file transfer table", "~feed store", "spell checker close",
                    "~spell checker", "audio player shutdown", "~audio player", "~adapter info",
                    "media manager shutdown", "~media manager", "peer user agent no worker",
                    "peer user agent stop", "sleep 250", "~peer user agent"));
    // The request object outlives the reset, but in a closed state.
    EXPECT_FALSE(test::AppCoreProbe::Requests(f.core)->IsOpen());
    EXPECT_EQ(f.env.alert1_file, (f.env.folder() / "busy.wav").string());

    // The worker is the user interface's to stop, after the reset.
    ASSERT_NE(f.core.Worker(), nullptr);
    f.core.StopCommandWorker();
    EXPECT_EQ(f.core.Worker(), nullptr);
}

TEST(AppCoreLifecycleTest, TheProgramsDataFolderIsBelowTorvexHome) {
    testing::TempFolder home;
    // Set before the environment object is made, so the result does not depend on whether the
    // variable is read at construction or on each call.
    testing::ScopedEnv torvex_home("TORVEX_HOME", home.Path().c_str());
    CoreEnvironment system;
    EXPECT_EQ(system.DataFolder(), (home.Path() / "data").string());
}

// A spell checker, audio player or adapter info that proves unusable is dropped during the
// sign-in, which succeeds all the same. The counts before and after Reset together show that each
// is destroyed once and not touched again.
TEST(AppCoreLifecycleTest, EnginesThatDoNotStartAreNotKept) {
    SignInFixture f;
    f.env.nat_answers = {Nat("203.0.113.5", 2)};
    f.env.spell_checker_opens = false;
    f.env.audio_player_starts = false;
    f.env.net.connected.clear();  // not a wired adapter
    ASSERT_TRUE(f.SignIn());
    EXPECT_EQ(CountOf(f.env.journal, "~spell checker"), 1u);
    EXPECT_EQ(CountOf(f.env.journal, "~audio player"), 1u);
    EXPECT_EQ(CountOf(f.env.journal, "~adapter info"), 1u);

    // Emptied so that the destructions during the sign-in are not counted as the reset's.
    f.env.journal.clear();
    f.core.Reset();
    EXPECT_EQ(CountOf(f.env.journal, "~spell checker"), 0u);
    EXPECT_EQ(CountOf(f.env.journal, "~audio player"), 0u);
    EXPECT_EQ(CountOf(f.env.journal, "~adapter info"), 0u);
}

// Reset and StopCommandWorker have to be harmless with nothing built, and Reset also when it is
// called twice in a row.
TEST(AppCoreLifecycleTest, ResetOnACoreThatNeverSignedInDoesNothing) {
    FakeCoreEnvironment env;
    AppCore core(env);
    core.Reset();
    core.Reset();
    EXPECT_TRUE(env.journal.empty());
    EXPECT_EQ(core.Worker(), nullptr);
    EXPECT_EQ(core.OwnPresence(), 0u);
    core.StopCommandWorker();
}

TEST(AppCoreLifecycleTest, ACoreDeletedWhileSignedInTakesItsEnginesDownFirst) {
    FakeCoreEnvironment env;
    {
        AppCore core(env);
        core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
        env.nat_answers = {Nat("203.0.113.5", 2)};
        int32_t error = kResultNeverStarted;
        ASSERT_TRUE(core.Initialise("alice", error));
        // From here on the journal can only be filled by the core's destructor at the end of this
        // block; there is no call to Reset.
        env.journal.clear();
    }
    ASSERT_FALSE(env.journal.empty());
    // The first and last entries are those of an explicit Reset, so the destructor keeps the same
    // order of teardown.
    EXPECT_EQ(env.journal.front(), "~timer service");
    EXPECT_EQ(env.journal.back(), "~peer user agent");
}

TEST(AppCoreLifecycleTest, AFailedSignInLeavesWhatItBuiltForReset) {
    SignInFixture f;  // every detection fails and the public-address request cannot be made
    EXPECT_FALSE(f.SignIn());
    EXPECT_EQ(f.error, kResultNeverStarted);
    // The worker is made after the NAT detection, so a sign-in that fails there has none.
    EXPECT_EQ(f.core.Worker(), nullptr);

    f.env.journal.clear();
    f.core.Reset();
    // Just what was made before the detection is taken down. The timer service, media manager and
    // agent come later in a sign-in and must not appear.
    EXPECT_THAT(f.env.journal,
                ElementsAre("spell checker close", "~spell checker", "~adapter info"));
}

TEST(AppCoreSettingsTest, ANewConnectionSpeedReachesTheMediaManager) {
    SignInFixture f;
    f.env.nat_answers = {Nat("203.0.113.5", 2)};
    test::AppCoreProbe::Profile(f.core).login_id = "alice";
    f.core.SaveUserSettings("ICOS", "1");  // before sign-in: stored, nobody to tell
    ASSERT_TRUE(f.SignIn());
    f.env.journal.clear();
    f.core.SaveUserSettings("ICOS", "3");
    f.core.SaveUserSettings("ICAO", "EDDF");
    f.core.SaveUserSettings("icos", "0");  // names are compared exactly
    // A single entry for four saves: the one before the sign-in has no media manager to reach,
    // "ICAO" is not its concern, and "icos" is not the name of the connection speed.
    EXPECT_THAT(f.env.journal, ElementsAre("media manager network status 3"));
    Settings& settings = f.core.GetSettings();
    // Still "3" and not "0", so the lower-case name did not reach the slot either.
    EXPECT_EQ(settings.Slot(SettingSlot::kConnectionSpeed), "3");
    EXPECT_EQ(settings.Slot(SettingSlot::kWeatherStation), "EDDF");
}

TEST(AppCoreLifecycleTest, ASipAgentThatCannotStartFailsTheSignIn) {
    SignInFixture f;
    f.env.nat_answers = {Nat("203.0.113.5", 2)};
    f.env.peer_agent_starts = false;
    EXPECT_FALSE(f.SignIn());
    // This failure has its own code, unlike a sign-in that stops for want of a local address.
    EXPECT_EQ(f.error, kResultNoPeerAgent);
    // Nothing of the session is built behind the agent.
    EXPECT_EQ(CountOf(f.env.journal, "make feed store"), 0u);
    f.core.Reset();
    // The journal was not cleared in between, so the count spans sign-in and reset: the agent that
    // did not start is destroyed exactly once.
    EXPECT_EQ(CountOf(f.env.journal, "~peer user agent"), 1u);
}

// A handler still running when the core is destroyed is waited for, also past the worker's own
// stop wait: the handler uses the core to its end (the sanitizer sees any use after free).
TEST(AppCoreLifecycleTest, ACoreIsDestroyedOnlyAfterARunningHandlerHasReturned) {
    // Lives outside the core's block, since the handler still writes to it while the core is being
    // destroyed. The flag started tells the test that the handler is running, and returned is set
    // as the handler's last step.
    struct Handler {
        AppCore* core = nullptr;
        std::atomic<bool> started{false};
        std::atomic<bool> returned{false};
        // Static, because the dispatcher is a plain function with a context pointer. The command
        // is owned by the parameter and freed when the handler returns.
        static void Run(void* context, std::unique_ptr<CoreCommand>) {
            auto* self = static_cast<Handler*>(context);
            // Stored before the notification. The test waits for the value to differ from false,
            // so it does not hang if the handler gets here first.
            self->started = true;
            self->started.notify_all();
            // Slower than the worker's stop wait below, so the core must wait for it further.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Runs about 300 ms after the start, when the test has long begun to destroy the core.
            // The version must still be readable.
            EXPECT_EQ(self->core->Version(), "2.6.37");
            self->returned = true;
        }
    } handler;
    FakeCoreEnvironment env;
    // Far shorter than the handler's 300 ms, so the worker's own wait is sure to run out first.
    env.worker_stop_wait_ms = 10;
    env.nat_answers = {Nat("203.0.113.5", 2)};
    {
        AppCore core(env);
        core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
        core.SetVersion("2, 6, 37");
        int32_t error = kResultNeverStarted;
        ASSERT_TRUE(core.Initialise("alice", error));
        // Set before the command is posted, because the handler reads this pointer on the worker's
        // thread.
        handler.core = &core;
        core.Worker()->SetDispatcher(&handler, &Handler::Run);
        core.Worker()->Post(std::make_unique<CoreCommand>(CMD_END_SESSION));
        // Without this wait the core could be destroyed before the worker picks up the command,
        // and the test would not exercise a running handler.
        handler.started.wait(false);
    }
    // The core is gone at this point. Had its destructor not waited, the flag would still be
    // false.
    EXPECT_TRUE(handler.returned);
}

TEST(AppCoreLifecycleTest, AnUnusableLocalAddressIsReplacedByTheHostAddress) {
    for (const std::string address : {"127.0.0.1", "0.0.0.0", ""}) {
        SCOPED_TRACE(address);
        SignInFixture f;
        f.env.net.adapters[0].addresses.clear();
        if (!address.empty()) {
            f.env.net.adapters[0].addresses.push_back({address, "255.0.0.0"});
        }
        f.env.nat_answers = {Nat("203.0.113.5", 1)};
        ASSERT_TRUE(f.SignIn());
        EXPECT_EQ(f.core.OwnAddress().local_ip, "127.0.1.1");
        // The replacement is made before the port table is, so the table is not bound to the
        // rejected address.
        EXPECT_EQ(CountOf(f.env.journal, "make port table 127.0.1.1"), 1u);
    }
}

TEST(AppCoreLifecycleTest, AConfiguredLocalAddressWinsOverTheAdapters) {
    struct Case {
        std::string configured;
        std::string used;
    } cases[] = {
        {"127.77.0.12", "127.77.0.12"},
        // The loopback rule holds for a configured address too.
        {"127.0.0.1", "127.0.0.2"},
        {"", "127.0.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        SignInFixture f;
        ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
        // Applied on top of the built-in texts, so this one key changes and the rest keeps its
        // built-in value.
        texts.ApplyText("local_address = " + c.configured + "\n");
        f.core.SetConfigurationTexts(texts);
        f.env.nat_answers = {Nat("203.0.113.5", 1)};
        ASSERT_TRUE(f.SignIn());
        EXPECT_EQ(f.core.OwnAddress().local_ip, c.used);
        // The gateway still comes from the adapter, even when the address is configured.
        EXPECT_EQ(f.core.OwnAddress().gateway, "127.0.0.254");
        EXPECT_EQ(CountOf(f.env.journal, "make port table " + c.used), 1u);
    }
}

// Both sources are closed: the adapter has just the loopback address, and there is no host name to
// look up. The sign-in stops before it spends time on a NAT detection.
TEST(AppCoreLifecycleTest, SignInFailsWithoutAnyLocalAddress) {
    SignInFixture f;
    f.env.net.adapters[0].addresses = {{"127.0.0.1", "255.0.0.0"}};
    f.env.net.host_name.clear();
    EXPECT_FALSE(f.SignIn());
    EXPECT_EQ(f.error, kResultNeverStarted);
    EXPECT_EQ(CountOf(f.env.journal, "detect NAT"), 0u);
}

// Up to three detections are tried, and the service is asked only when all three fail. Each
// failure is followed by a wait of 5000, the third one too: two failures and a success give 2
// waits, three failures give 3.
TEST(AppCoreLifecycleTest, NatDetectionRetriesThenAsksTheService) {
    struct Case {
        const char* name;
        // Taken in order, one for each detection. Once the list is used up, further detections
        // fail, so an empty list means three failures.
        std::deque<std::optional<StunResult>> detections;
        std::optional<std::string> service_answer;
        bool signed_in;
        int32_t error;
        size_t waits;
        bool asked_service;
        std::string nat_ip;
    };
    const Case cases[] = {
        {"fails twice, then succeeds",
         {std::nullopt, Nat("0.0.0.0", 7), Nat("203.0.113.5", 3)},
         std::nullopt,
         true,
         kResultNeverStarted,
         2,
         false,
         "203.0.113.5"},
        {"fails three times, the service knows the address",
         {Nat("203.0.113.5", 8), std::nullopt, std::nullopt},
         "<torvex><NatIP>198.51.100.7</NatIP></torvex>",
         true,
         kResultNeverStarted,
         3,
         true,
         "198.51.100.7"},
        {"STUN and the service both give 0.0.0.0",
         {Nat("0.0.0.0", 7), Nat("0.0.0.0", 7), Nat("0.0.0.0", 7)},
         "<torvex><NatIP>0.0.0.0</NatIP></torvex>",
         false,
         kResultNoPublicAddress,
         3,
         true,
         ""},
        {"STUN and the service both give the loopback address",
         {Nat("127.0.0.1", 1), Nat("127.0.0.1", 1), Nat("127.0.0.1", 1)},
         "<torvex><NatIP>127.0.0.1</NatIP></torvex>",
         false,
         kResultNoPublicAddress,
         3,
         true,
         ""},
        {"the service's answer holds no address",
         {},
         "<torvex><err>1</err></torvex>",
         false,
         kResultNeverStarted,
         3,
         true,
         ""},
        {"the service cannot be asked", {}, std::nullopt, false, kResultNeverStarted, 3, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture f;
        f.env.nat_answers = c.detections;
        f.env.public_address_answer = c.service_answer;
        EXPECT_EQ(f.SignIn(), c.signed_in);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(CountOf(f.env.journal, "sleep 5000"), c.waits);
        EXPECT_EQ(CountOf(f.env.journal, std::string("public address ") + kPublicAddressUrl),
                  c.asked_service ? 1u : 0u);
        // A failed sign-in has no public address to compare.
        if (!c.signed_in) {
            continue;
        }
        EXPECT_EQ(f.core.OwnAddress().nat_ip, c.nat_ip);
        EXPECT_EQ(f.core.Session().nat_detected, c.asked_service ? 0 : 1);
        if (c.asked_service) {
            // The service knows no port: the SIP port stands for it. The type stays as the last
            // detection left it.
            EXPECT_EQ(f.core.OwnAddress().nat_port,
                      static_cast<int32_t>(f.core.OwnAddress().local_port));
        }
    }
}

// The recorded type can differ from the detected one. Type 2 becomes 4 if the port is not
// preserved, and type 6 becomes 1 if the mapped address is the machine's own 127.0.0.2. Of the
// recorded types here, 3, 4 and 6 are restrictive, 1 and 2 are not.
TEST(AppCoreLifecycleTest, NatTypeIsRecordedAsPeersSeeIt) {
    struct Case {
        const char* name;
        StunResult detection;
        int32_t recorded_type;
        bool restrictive;
    };
    const Case cases[] = {
        {"full cone without port preservation", Nat("203.0.113.5", 2, false), 4, true},
        {"full cone with port preservation", Nat("203.0.113.5", 2, true), 2, false},
        {"firewall on the local address", Nat("127.0.0.2", 6), 1, false},
        {"firewall behind another address", Nat("203.0.113.5", 6), 6, true},
        {"open", Nat("127.0.0.2", 1), 1, false},
        {"restricted", Nat("203.0.113.5", 3), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture f;
        f.env.nat_answers = {c.detection};
        ASSERT_TRUE(f.SignIn());
        EXPECT_EQ(f.core.OwnAddress().nat_type, c.recorded_type);
        EXPECT_EQ(f.core.IsRestrictiveNat(), c.restrictive);
    }
}

// No NAT answers are scripted, so all three detections fail and the core turns to the service,
// here over real HTTP.
TEST(AppCoreLifecycleTest, PublicAddressRequestGoesToTheConfiguredService) {
    test::HttpStubServer service;
    ASSERT_TRUE(service.Start());
    service.SetAnswer("/ws/get_public_ip",
                      {200, "text/xml", "<torvex><NatIP>198.51.100.9</NatIP></torvex>", 0});

    SignInFixture f;
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    // The base address ends in a slash on purpose: the path that arrives must still be
    // "/ws/get_public_ip", with no doubled slash.
    texts.ApplyText("service_address = " + service.BaseUrl() + "/\n");
    f.core.SetConfigurationTexts(texts);
    f.env.real_public_request = true;
    ASSERT_TRUE(f.SignIn());
    EXPECT_EQ(f.core.OwnAddress().nat_ip, "198.51.100.9");
    // ASSERT, because the next line reads the first request and must not do so on an empty list.
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0].path, "/ws/get_public_ip");
}

TEST(AppCoreLifecycleTest, NatDetectionRunsTheStunTestsOnTheSipPort) {
    // No mapping: the server reports the client's own address, which makes it an open one.
    StunResponder::Config config;
    config.primary = "127.0.12.100";
    config.alternate = "127.0.12.101";
    StunResponder server(config);
    ASSERT_TRUE(server.Started());

    SignInFixture f;
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    texts.ApplyText("stun_server = " + server.ServerText() + "\n");
    f.core.SetConfigurationTexts(texts);
    f.env.real_nat_detection = true;
    ASSERT_TRUE(f.SignIn());
    EXPECT_EQ(f.core.OwnAddress().nat_ip, "127.0.0.2");
    EXPECT_EQ(f.core.OwnAddress().nat_type, NAT_OPEN);
    // With no mapping the server sees the sending port itself. That it equals the SIP port shows
    // that the probes were sent from there.
    EXPECT_EQ(f.core.OwnAddress().nat_port, static_cast<int32_t>(f.core.OwnAddress().local_port));
    EXPECT_EQ(f.core.Session().nat_detected, 1);
    EXPECT_EQ(CountOf(f.env.journal, "sleep 5000"), 0u);
}

// True when a UDP socket can be bound to the address and port.
bool CanBind(const std::string& address, uint32_t port) {
    // Closed when the function returns, so the probe does not keep the port it has just tested.
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    // No address reuse is requested, so binding fails while another socket holds the same address
    // and port. Any other bind error also counts as not bindable.
    return ::bind(socket.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
}

// The port is never free from the moment it is chosen: the NAT detection uses it while it is held,
// and the agent takes the very socket, so no other program (or test) can slip in between.
TEST(AppCoreLifecycleTest, ThePeerUserAgentTakesTheSipPortUntilReset) {
    SignInFixture f;
    f.env.nat_answers = {Nat("203.0.113.5", 2)};
    f.env.real_peer_agent = true;
    ASSERT_TRUE(f.SignIn());
    // One element, so one detection ran; its value false says that the port was already held at
    // that time.
    EXPECT_EQ(f.env.port_free_at_detection, std::vector<bool>{false});
    // Copied before Reset, so the last check does not depend on what the reset leaves in the
    // address profile.
    const uint32_t sip_port = f.core.OwnAddress().local_port;
    EXPECT_FALSE(CanBind("127.0.0.2", sip_port));
    f.core.Reset();
    EXPECT_TRUE(CanBind("127.0.0.2", sip_port));
}

// Commas become dots and blanks vanish wherever they stand: " 1 ,0 " gives "1.0". One core takes
// all the cases, so each call must also replace the previous version completely.
TEST(AppCoreTest, SetVersionWritesDotsWithoutBlanks) {
    AppCore core(SystemCoreEnvironment());
    for (const auto& [given, stored] :
         {std::pair{"2, 6, 37", "2.6.37"}, {"2,6,37", "2.6.37"}, {" 1 ,0 ", "1.0"}, {"", ""}}) {
        core.SetVersion(given);
        EXPECT_EQ(core.Version(), stored) << given;
    }
}

TEST(AppCoreTest, ProfileChangesReachTheContactsOnlyWhenSignedIn) {
    SignInFixture f;
    f.core.UpdateOwnProfile("a@example.org", "Ann", "Lee", "Annie", 1, 7);
    const AccountProfile& profile = f.core.OwnProfile();
    EXPECT_EQ(profile.email, "a@example.org");
    EXPECT_EQ(profile.first_name, "Ann");
    EXPECT_EQ(profile.last_name, "Lee");
    EXPECT_EQ(profile.display_name, "Annie");
    EXPECT_EQ(profile.gender, 1);
    EXPECT_EQ(profile.picture_id, 7);
    EXPECT_EQ(f.core.Worker(), nullptr);

    // The worker is kept from running, so a posted command stays in the queue and can be counted.
    f.env.worker_runs = false;
    f.env.nat_answers = {Nat("203.0.113.5", 1)};
    ASSERT_TRUE(f.SignIn());
    f.core.UpdateOwnProfile("a@example.org", "Ann", "Lee", "Ann L.", 1, 7);
    // Exactly one command: the change before the sign-in was stored but not queued for later.
    EXPECT_EQ(f.core.Worker()->QueuedCount(), 1u);
}

// The text is the standard bias, a dot and the daylight bias, where a bias is what is added to
// local time to get UTC. Berlin is one hour ahead, hence -60, and daylight time adds another -60;
// New York is five hours behind, hence 300.
TEST(AppCoreTest, TimeZoneTextGivesBothBiasesInMinutes) {
    const char* saved = std::getenv("TZ");
    // Copied, because the setenv calls below may invalidate the pointer from getenv. After them,
    // saved serves only to tell whether the variable was set.
    const std::string previous = saved ? saved : "";
    AppCore core(SystemCoreEnvironment());
    for (const auto& [zone, text] :
         {std::pair{"UTC", "0.0"}, {"Europe/Berlin", "-60.-60"}, {"America/New_York", "300.-60"}}) {
        setenv("TZ", zone, 1);
        // EXPECT and not ASSERT: a wrong text must not leave the function before the variable is
        // restored.
        EXPECT_EQ(core.GetTimeZoneText(), text) << zone;
    }
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        // Removed rather than set to an empty text, which is not the same as having no TZ at all.
        // Later tests in this process should see the original state.
        unsetenv("TZ");
    }
}

}  // namespace
}  // namespace torvex
