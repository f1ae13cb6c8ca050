#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/uat.h"

namespace torvex {

// One registration of an account: a REGISTER, answered once with digest credentials when the
// registrar challenges it. Its result goes to the agent, which keeps the account's state.
// An unregistration (Expires 0) of an account that was removed goes the same way and reports
// nothing.
class RegisterUAT : public UAT {
public:
    RegisterUAT(ProxyUserAgent& agent, const SipAccount& account, bool unregister = false)
        : UAT(agent, account, kUatRegister), ending_(unregister) {}

    void Begin() override;
    // The account went away: the transaction is dropped and its result no longer counts.
    void End() override;
    bool Process(const SipMessage& message) override;
    void Finish() override;

    // Without a challenge: the first REGISTER; with one: the answer to it.
    void SendRegister(const SipMessage* challenge);

private:
    bool retried_ = false;
    std::atomic<bool> ending_{false};
    int32_t success_ = 0;
    // The lifetime the registrar granted, in seconds.
    int32_t granted_seconds_ = 0;
    // The source of the 200.
    std::string answered_from_;
};

}  // namespace torvex
