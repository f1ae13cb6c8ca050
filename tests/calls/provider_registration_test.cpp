// The provider agent's registration results as the core takes them: the account's state in the
// contact book, the user interface told, and whether the account's SIP contacts can be called.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/provider_commands.h"
#include "core/app_core.h"
#include "service/provider_events.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

class ProviderRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ContactStore& store = AppCoreProbe::Store(core);
        for (const char* pid : {"acct-1", "acct-2"}) {
            auto account = std::make_unique<ProviderAccount>();
            account->pid = pid;
            store.provider_accounts.push_back(std::move(account));
        }
        store.provider_contacts.push_back(
            std::make_unique<SipContact>(SipContact{"bob@sip.test", "sip-cid-1", "acct-1", ""}));
        core.SetEventSink(this, &ProviderRegistrationTest::Keep);
    }
    void TearDown() override { core.SetEventSink(nullptr, nullptr); }

    static void Keep(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<ProviderRegistrationTest*>(context);
        if (const auto* state = dynamic_cast<const ProviderStateEvent*>(event.get())) {
            self->states.push_back(state->pid + " " + std::to_string(state->state));
        }
    }

    int32_t StateOf(const std::string& pid) {
        for (const auto& account : AppCoreProbe::Store(core).provider_accounts) {
            if (account->pid == pid) {
                return account->state;
            }
        }
        return -1;
    }

    void Report(const std::string& account, int32_t success) {
        core.DispatchCommand(std::make_unique<PstnCallDroppedCommand>(account, success));
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};
    std::vector<std::string> states;
};

// Registering (1) from the agent's start, then each result: registered makes the account's SIP
// contacts callable, a failure takes that back; the other account and unknown ones stay as they
// were.
TEST_F(ProviderRegistrationTest, EachResultBecomesTheAccountsStateAndDecidesItsContacts) {
    core.DispatchCommand(std::make_unique<ProviderStateCommand>("acct-1", 1));
    EXPECT_FALSE(core.CanCallParty("sip-cid-1"));

    struct Case {
        const char* account;
        int32_t success;
        int32_t state;  // of acct-1 afterwards
        bool callable;
    };
    const Case cases[] = {
        {"acct-1", 1, 2, true},
        {"acct-2", 0, 2, true},
        {"no-such-account", 0, 2, true},
        {"acct-1", 0, 0, false},
        {"acct-1", 1, 2, true},
        // Anything but 1 is a failure.
        {"acct-1", 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " " + std::to_string(c.success));
        Report(c.account, c.success);
        EXPECT_EQ(StateOf("acct-1"), c.state);
        EXPECT_EQ(core.CanCallParty("sip-cid-1"), c.callable);
    }
    EXPECT_EQ(StateOf("acct-2"), 0);
    EXPECT_EQ(states, (std::vector<std::string>{"acct-1 1", "acct-1 2", "acct-2 0", "acct-1 0",
                                                "acct-1 2", "acct-1 0"}));
}

}  // namespace
}  // namespace torvex
