// The work of the hub's own named timers, run on the worker as each firing's CMD_TIMER arrives.

#include <memory>
#include <mutex>
#include <string>

#include "commands/end_session_command.h"
#include "commands/timer_service.h"
#include "core/app_core.h"
#include "net/adapter_info.h"
#include "net/keep_nat_open_command.h"
#include "net/proxy_user_agent.h"

namespace torvex {

void AppCore::AddSessionTimerWork() {
    timer_work_.Add(kTimerFirewall, [this] {
        if (worker_) {
            worker_->Post(
                std::make_unique<KeepNatOpenCommand>(own_profile_.login_id, own_address_, 0, 0));
        }
    });
    timer_work_.Add(kTimerNetDetect, [this] {
        // Only a wired adapter is kept; once it loses its medium the session is over.
        std::lock_guard lock(session_engines_lock_);
        if (adapter_info_ && !adapter_info_->IsConnected()) {
            PostEndSession(0);
        }
    });
    timer_work_.Add(kTimerPstnPinhole, [this] {
        if (proxy_user_agent_) {
            proxy_user_agent_->SendPinholeKeepAlives();
        }
    });
    timer_work_.Add(kTimerProxyRegister, [this] {
        if (proxy_user_agent_) {
            proxy_user_agent_->Reregister("PSTN");
        }
    });
}

void AppCore::KillNetDetectTimer() {
    // A sleeping adapter reports no medium; the check must not end the session meanwhile. A
    // check already queued finds no adapter and does nothing.
    std::lock_guard lock(session_engines_lock_);
    if (timer_service_) {
        timer_service_->RemoveTimer(kTimerNetDetect);
    }
    adapter_info_.reset();
}

void AppCore::PostEndSession(int32_t reason) {
    if (worker_) {
        worker_->Post(std::make_unique<EndSessionCommand>(reason, std::string()));
    }
}

}  // namespace torvex
