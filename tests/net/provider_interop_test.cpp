#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/provider_interop_fixture.h"

namespace torvex {
namespace {

using test::ChildProcess;
using test::Clock;
using test::kPassword;
using test::kUser;
using test::kWaitMs;

// The agent's own tests run on 127.77.33.x.
class AgentInteropTest : public test::ProviderInteropTest {
protected:
    AgentInteropTest() : ProviderInteropTest("127.77.33") {}
};

TEST_F(AgentInteropTest, RegistrationAnswersTheChallengeOrEndsUnregisteredOnAWrongPassword) {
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

TEST_F(AgentInteropTest, EveryRegisteredAccountIsRefreshedBeforeItExpires) {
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

TEST_F(AgentInteropTest, OutgoingCallMeetsTheProxyChallengeIsAnsweredAndHungUp) {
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

TEST_F(AgentInteropTest, EarlyMediaThenAnswerIsConfirmedWithoutASecondAnswer) {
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

TEST_F(AgentInteropTest, BusyFarEndGivesBusyThenFailure) {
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

TEST_F(AgentInteropTest, CancelWhileRingingEndsWithTheFarEndsRequestTerminated) {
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

TEST_F(AgentInteropTest, IncomingCallRingsIsAnsweredAndEndedByTheCaller) {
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

TEST_F(AgentInteropTest, ARemovedAccountIsUnregisteredSoThatTheRegistrarNoLongerReachesUs) {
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
