// The sign-out and the posters the core declares for others.

#include <mutex>

#include "commands/timer_service.h"
#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "net/proxy_user_agent.h"

namespace torvex {

// --- The sign-out and the posters the core declares for others ---

void AppCore::SignOut() {
    {
        std::lock_guard lock(session_engines_lock_);
        if (timer_service_) {
            timer_service_->Stop();
        }
    }
    if (!worker_) {
        return;
    }
    // No SIP traffic may post commands into the session that is ending.
    if (peer_user_agent_) {
        peer_user_agent_->SetCommandWorker(nullptr);
    }
    if (proxy_user_agent_) {
        proxy_user_agent_->SetCommandWorker(nullptr);
    }
    // Visible, the peers hear the sign-out first and the service's sign-out follows it.
    if (own_profile_.hidden != 0) {
        PostSignOutRequest();
    } else {
        NotifyPeersSignOut();
    }
}

void AppCore::PostSignOutRequest() {
    service_.PostSignOut();
}

void AppCore::SetPresence(int32_t presence) {
    service_.SetPresence(presence);
}

}  // namespace torvex
