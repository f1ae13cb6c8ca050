// The core's side of the provider user agent: its registrations and timers after sign-in.

#include <mutex>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/registration_timer_command.h"
#include "core/commands/timer_service.h"
#include "net/proxy_user_agent.h"

namespace torvex {

namespace {

constexpr uint32_t kPinholePeriodMs = 10000;
constexpr uint32_t kRegisterPeriodMs = 105000;

}  // namespace

void RegisterProviderAgentCommands(CommandTable& table) {
    table.Register(CMD_REGISTRATION_TIMER, &AppCore::OnRegistrationTimerCommand);
}

void AppCore::OnRegistrationTimerCommand(RegistrationTimerCommand& command) {
    if (command.Value() != 1 || !proxy_user_agent_) {
        return;
    }
    proxy_user_agent_->RegisterAll();
    // The network check may stop its timer from the user-interface thread meanwhile.
    std::lock_guard lock(net_check_lock_);
    if (timer_service_) {
        timer_service_->AddTimer(kTimerPstnPinhole, 0, kPinholePeriodMs);
        timer_service_->AddTimer(kTimerProxyRegister, 0, kRegisterPeriodMs);
    }
}

}  // namespace torvex
