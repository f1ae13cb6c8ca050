#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/provider_commands.h"
#include "foundation/text_helpers.h"
#include "net/proxy_user_agent.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/posted_commands.h"
#include "tests/support/sip_child_process.h"

namespace torvex::test {

using Clock = std::chrono::steady_clock;

constexpr char kModules[] = "/usr/lib/x86_64-linux-gnu/kamailio/modules";
constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret-test";
// Long enough for a proxy that is still starting to be reached by a retransmission.
constexpr SipTimers kTimers{100, 500};
constexpr int kWaitMs = 8000;

// The agent against Debian's kamailio as the provider's registrar and proxy (digest on REGISTER
// and INVITE), with sipp as the far end of calls, all on loopback addresses of the test: the
// agent at .21, the proxy at .22, the far end at .23 and callers at .24 of the test's network.
class ProviderInteropTest : public ::testing::Test {
protected:
    explicit ProviderInteropTest(const std::string& network)
        : kAgentAddress(network + ".21"),
          kProxyAddress(network + ".22"),
          kFarEndAddress(network + ".23"),
          kCallerAddress(network + ".24") {}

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
        proxy_port_ = FreeUdpPort(kProxyAddress);
        far_end_port_ = FreeUdpPort(kFarEndAddress);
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
        std::string config = ReadFixture("provider/kamailio.cfg");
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
    // Each "@NAME@" of the scenario is replaced by its text.
    void StartFarEnd(const std::string& scenario,
                     const std::map<std::string, std::string>& replacements = {}) {
        std::string path = (folder_ / scenario).string();
        std::string text = ReadFixture("provider/" + scenario);
        for (const auto& [name, value] : replacements) {
            ReplaceAll(text, "@" + name + "@", value);
        }
        std::ofstream(path) << text;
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
    // Further sipp options may follow the scenario's name (its media, for one).
    void StartCaller(ChildProcess& caller, const std::string& scenario,
                     const std::vector<std::string>& options = {}) {
        std::string path = (folder_ / scenario).string();
        std::ofstream(path) << ReadFixture("provider/" + scenario);
        std::vector<std::string> arguments = {
            sipp_path_, kProxyAddress + ":" + std::to_string(proxy_port_),
            "-sf",      path,
            "-i",       kCallerAddress,
            "-p",       std::to_string(FreeUdpPort(kCallerAddress)),
            "-s",       kUser,
            "-m",       "1",
            "-nostdin", "-timeout",
            "20s",      "-timeout_error"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_TRUE(caller.Start(arguments, (folder_ / "caller.log").string()));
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

    const std::string kAgentAddress;
    const std::string kProxyAddress;
    const std::string kFarEndAddress;
    const std::string kCallerAddress;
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

}  // namespace torvex::test
