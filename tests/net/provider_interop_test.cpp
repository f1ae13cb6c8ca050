#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/provider_commands.h"
#include "core/foundation/text_helpers.h"
#include "net/proxy_user_agent.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/posted_commands.h"
#include "tests/support/sip_child_process.h"

namespace torvex {
namespace {

using test::ChildProcess;
using test::PostedCommands;
using Clock = std::chrono::steady_clock;

constexpr char kAgentAddress[] = "127.77.33.21";
constexpr char kProxyAddress[] = "127.77.33.22";
constexpr char kFarEndAddress[] = "127.77.33.23";
constexpr char kCallerAddress[] = "127.77.33.24";
constexpr char kModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules";
constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret-test";
// Long enough for a proxy that is still starting to be reached by a retransmission.
constexpr SipTimers kTimers{100, 500};
constexpr int kWaitMs = 8000;

// The agent against Debian's kamailio as the provider's registrar and proxy (digest on REGISTER
// and INVITE), with sipp as the far end of calls, all on loopback addresses of this test.
class ProviderInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        kamailio_path_ = ChildProcess::Find("kamailio");
        sipp_path_ = ChildProcess::Find("sipp");
        if (kamailio_path_.empty() || sipp_path_.empty() ||
            !std::filesystem::exists(std::string(kModules) + "/registrar.so")) {
            GTEST_SKIP() << "kamailio or sipp is not installed (Debian packages kamailio and "
                            "sip-tester); the provider agent is not tested against them";
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("torvex-provider-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        proxy_port_ = test::FreeUdpPort(kProxyAddress);
        far_end_port_ = test::FreeUdpPort(kFarEndAddress);
        StartProxy();
    }

    void TearDown() override {
        if (agent_ != nullptr) {
            agent_->SetCommandWorker(nullptr);
            agent_->Stop();
        }
        far_end_.Stop();
        proxy_.Stop();
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    void StartProxy() {
        std::string config = test::ReadFixture("provider/kamailio.cfg");
        ReplaceAll(config, "@ADDRESS@", kProxyAddress);
        ReplaceAll(config, "@PORT@", std::to_string(proxy_port_));
        ReplaceAll(config, "@MODULES@", kModules);
        ReplaceAll(config, "@PASSWORD@", kPassword);
        ReplaceAll(config, "@USER@", kUser);
        ReplaceAll(config, "@FAREND@",
                   std::string(kFarEndAddress) + ":" + std::to_string(far_end_port_));
        std::ofstream(folder_ / "kamailio.cfg") << config;
        ASSERT_TRUE(proxy_.Start(
            {kamailio_path_, "-f", (folder_ / "kamailio.cfg").string(), "-DD", "-E", "-P",
             (folder_ / "kamailio.pid").string(), "-Y", folder_.string(), "-m", "32", "-M", "8"},
            (folder_ / "kamailio.log").string()));
    }

    // The far end of our calls, playing one sipp scenario once.
    void StartFarEnd(const std::string& scenario) {
        std::string path = (folder_ / scenario).string();
        std::ofstream(path) << test::ReadFixture("provider/" + scenario);
        ASSERT_TRUE(far_end_.Start(
            {sipp_path_, "-sf", path, "-i", kFarEndAddress, "-p", std::to_string(far_end_port_),
             "-m", "1", "-nostdin", "-timeout", "20s", "-timeout_error"},
            (folder_ / "sipp.log").string()));
    }

    // True once sipp has played its scenario to the end.
    bool FarEndSucceeds(ChildProcess& sipp) {
        auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!sipp.HasEnded()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return sipp.ExitStatus() == 0;
    }

    // A caller of the test user through the proxy, playing one sipp scenario once.
    void StartCaller(ChildProcess& caller, const std::string& scenario) {
        std::string path = (folder_ / scenario).string();
        std::ofstream(path) << test::ReadFixture("provider/" + scenario);
        ASSERT_TRUE(caller.Start(
            {sipp_path_, std::string(kProxyAddress) + ":" + std::to_string(proxy_port_), "-sf",
             path, "-i", kCallerAddress, "-p", std::to_string(test::FreeUdpPort(kCallerAddress)),
             "-s", kUser, "-m", "1", "-nostdin", "-timeout", "20s", "-timeout_error"},
            (folder_ / "caller.log").string()));
    }

    std::string Log(const std::string& name) {
        std::ifstream in(folder_ / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void StartAgent(ProviderTimings timings = {}) {
        agent_ = std::make_unique<ProxyUserAgent>(kTimers, timings);
        agent_->SetAddresses(kAgentAddress, 0, kAgentAddress, 0);
        agent_->SetInstanceId("5d1f0c2e-0000-4000-8000-000000000033");
        ASSERT_TRUE(agent_->Start());
        agent_->SetCommandWorker(commands_.Worker());
        agent_->SetDisplayName("Ann Smith");
    }

    void AddAccount(const std::string& name, const std::string& user, const std::string& password,
                    bool early_media = true) {
        agent_->AddAccount(name, kProxyAddress, proxy_port_, user, password, true, kProxyAddress,
                           "", early_media, "");
    }

    // The next registration result of the account: 1 registered, 0 not, -1 none in time.
    int NextResult(const std::string& account) {
        auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Clock::now() < deadline) {
            auto result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, 200);
            if (result != nullptr && result->GetAccount() == account) {
                return result->GetSuccess();
            }
        }
        return -1;
    }

    void RegisterPstn(bool early_media = true) {
        StartAgent();
        AddAccount("PSTN", kUser, kPassword, early_media);
        agent_->RegisterAll();
        ASSERT_EQ(NextResult("PSTN"), 1) << Log("kamailio.log");
    }

    // The next command, which must be of that type.
    template <class Command>
    std::unique_ptr<Command> Expect(uint32_t type) {
        std::unique_ptr<CoreCommand> command = commands_.Next(kWaitMs);
        EXPECT_NE(command, nullptr) << "no command " << type << "\n" << Log("sipp.log");
        if (command == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(command->GetType(), type);
        if (command->GetType() != type) {
            return nullptr;
        }
        return std::unique_ptr<Command>(static_cast<Command*>(command.release()));
    }

    std::string kamailio_path_;
    std::string sipp_path_;
    std::filesystem::path folder_;
    int proxy_port_ = 0;
    int far_end_port_ = 0;
    ChildProcess proxy_;
    ChildProcess far_end_;
    PostedCommands commands_;
    std::unique_ptr<ProxyUserAgent> agent_;
};

TEST_F(ProviderInteropTest, RegistrationAnswersTheChallengeOrEndsUnregisteredOnAWrongPassword) {
    StartAgent();
    AddAccount("PSTN", kUser, kPassword);
    AddAccount("acct-2", "bob", "wrong");
    agent_->RegisterAll();
    // One state command for each account registered, in table order.
    auto first = Expect<ProviderStateCommand>(CMD_PROVIDER_STATE);
    auto second = Expect<ProviderStateCommand>(CMD_PROVIDER_STATE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetAccount() + " " + second->GetAccount(), "PSTN acct-2");
    EXPECT_EQ(first->GetState(), 1);

    std::map<std::string, int> results;
    for (int i = 0; i < 2; ++i) {
        auto result = Expect<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED);
        ASSERT_NE(result, nullptr) << Log("kamailio.log");
        results[result->GetAccount()] = result->GetSuccess();
    }
    EXPECT_EQ(results["PSTN"], 1);
    EXPECT_EQ(results["acct-2"], 0);
    EXPECT_EQ(agent_->RegistrationState("PSTN"), 2);
    EXPECT_EQ(agent_->RegistrationState("acct-2"), 0);
}

TEST_F(ProviderInteropTest, EveryRegisteredAccountIsRefreshedBeforeItExpires) {
    constexpr int kExpires = 3;
    StartAgent(ProviderTimings{kExpires, 5000, 300000});
    AddAccount("PSTN", kUser, kPassword);
    AddAccount("acct-2", "bob", kPassword);
    agent_->RegisterAll();
    std::map<std::string, std::vector<Clock::time_point>> registered;
    auto deadline = Clock::now() + std::chrono::seconds(4 * kExpires);
    while (Clock::now() < deadline &&
           (registered["PSTN"].size() < 3 || registered["acct-2"].size() < 3)) {
        auto result = commands_.NextOf<PstnCallDroppedCommand>(CMD_PSTN_CALL_DROPPED, 200);
        if (result != nullptr) {
            ASSERT_EQ(result->GetSuccess(), 1) << Log("kamailio.log");
            registered[result->GetAccount()].push_back(Clock::now());
        }
    }
    for (const auto& [account, times] : registered) {
        ASSERT_GE(times.size(), 3u) << account;
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_LT(times[i] - times[i - 1], std::chrono::seconds(kExpires)) << account;
        }
    }
}

TEST_F(ProviderInteropTest, OutgoingCallMeetsTheProxyChallengeIsAnsweredAndHungUp) {
    RegisterPstn(false);
    StartFarEnd("answer_uas.xml");
    std::string call_id;
    ASSERT_TRUE(agent_->PlaceCall("PSTN", 16000, "farend", call_id));
    auto answered = Expect<PstnCallSdpCommand>(CMD_PSTN_CALL_ANSWERED);
    ASSERT_NE(answered, nullptr) << Log("kamailio.log");
    EXPECT_EQ(answered->GetCallId(), call_id);
    EXPECT_NE(answered->GetSdp().find("m=audio"), std::string::npos);
    agent_->HangUp("PSTN", call_id);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
    EXPECT_EQ(agent_->FindTransaction(call_id), nullptr);
}

TEST_F(ProviderInteropTest, EarlyMediaThenAnswerIsConfirmedWithoutASecondAnswer) {
    RegisterPstn(true);
    StartFarEnd("early_media_uas.xml");
    std::string call_id;
    ASSERT_TRUE(agent_->PlaceCall("PSTN", 16000, "farend", call_id));
    auto early = Expect<PstnCallSdpCommand>(CMD_PSTN_EARLY_MEDIA);
    ASSERT_NE(early, nullptr);
    EXPECT_NE(early->GetSdp().find("m=audio"), std::string::npos);
    auto confirmed = Expect<PstnCallCommand>(CMD_PSTN_CALL_CONFIRMED);
    ASSERT_NE(confirmed, nullptr);
    EXPECT_EQ(confirmed->GetCallId(), call_id);
    agent_->HangUp("PSTN", call_id);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
}

TEST_F(ProviderInteropTest, BusyFarEndGivesBusyThenFailure) {
    RegisterPstn();
    StartFarEnd("busy_uas.xml");
    std::string call_id;
    ASSERT_TRUE(agent_->PlaceCall("PSTN", 16000, "farend", call_id));
    EXPECT_NE(Expect<PstnBusyCommand>(CMD_PSTN_BUSY), nullptr);
    auto failed = Expect<PstnCallCommand>(CMD_PSTN_CALL_FAILED);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->GetCallId(), call_id);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
}

TEST_F(ProviderInteropTest, CancelWhileRingingEndsWithTheFarEndsRequestTerminated) {
    RegisterPstn();
    StartFarEnd("cancel_uas.xml");
    std::string call_id;
    ASSERT_TRUE(agent_->PlaceCall("PSTN", 16000, "farend", call_id));
    ASSERT_NE(Expect<PstnCallSdpCommand>(CMD_PSTN_EARLY_MEDIA), nullptr);
    agent_->CancelCall(call_id);
    EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log") << Log("kamailio.log");
    // The 487 ends the call without a command.
    EXPECT_EQ(commands_.Next(300), nullptr);
}

TEST_F(ProviderInteropTest, IncomingCallRingsIsAnsweredAndEndedByTheCaller) {
    RegisterPstn();
    ChildProcess caller;
    StartCaller(caller, "incoming_uac.xml");
    auto ringing = Expect<PstnIncomingCallCommand>(CMD_PSTN_INCOMING_CALL);
    ASSERT_NE(ringing, nullptr) << Log("caller.log") << Log("kamailio.log");
    EXPECT_EQ(ringing->GetAccount(), "PSTN");
    EXPECT_EQ(ringing->GetCaller(), "caller");
    EXPECT_NE(ringing->GetSdp().find("PCMA"), std::string::npos);
    agent_->AnswerCall(ringing->GetCallId(), 16002);
    auto ended = Expect<PstnCallCommand>(CMD_PSTN_CALL_ENDED);
    ASSERT_NE(ended, nullptr) << Log("caller.log");
    EXPECT_EQ(ended->GetCallId(), ringing->GetCallId());
    EXPECT_TRUE(FarEndSucceeds(caller)) << Log("caller.log");
    caller.Stop();
}

TEST_F(ProviderInteropTest, ARemovedAccountIsUnregisteredSoThatTheRegistrarNoLongerReachesUs) {
    RegisterPstn();
    agent_->RemoveAccount("PSTN");
    // Once the binding is gone the registrar refuses calls for the user itself; until then it
    // hands them to us, and we no longer answer them.
    bool refused = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!refused && Clock::now() < deadline) {
        ChildProcess caller;
        StartCaller(caller, "unreachable_uac.xml");
        refused = FarEndSucceeds(caller);
        caller.Stop();
    }
    EXPECT_TRUE(refused) << Log("caller.log") << Log("kamailio.log");
}

}  // namespace
}  // namespace torvex
