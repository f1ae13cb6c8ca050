#pragma once

#include <memory>
#include <utility>

#include "core/app_core.h"
#include "net/proxy_user_agent.h"

namespace torvex::test {

// Sets up in an AppCore what the service's answers would fill.
class AppCoreProbe {
public:
    static AccountProfile& Profile(AppCore& core) { return core.own_profile_; }
    static uint32_t& OwnPresence(AppCore& core) { return core.own_presence_; }
    static std::string& Balance(AppCore& core) { return core.balance_; }
    static std::string& TelephoneAccount(AppCore& core) { return core.telephone_account_; }
    static ContactStore& Store(AppCore& core) { return core.contacts_; }
    static std::map<std::string, std::unique_ptr<WBSession>>& Whiteboards(AppCore& core) {
        return core.wb_sessions_;
    }
    static VideoSessionState& VideoSession(AppCore& core) { return core.video_session_; }
    static HttpRequestRegistry* Requests(AppCore& core) { return core.requests_.get(); }
    static TimerService* Timers(AppCore& core) { return core.timer_service_.get(); }
    // A test may stand a worker of its own in for the signed-in one.
    static std::unique_ptr<CommandWorker>& Worker(AppCore& core) { return core.worker_; }
    static void SetProxyUserAgent(AppCore& core, std::unique_ptr<ProxyUserAgent> agent) {
        core.proxy_user_agent_ = std::move(agent);
    }
    static ProxyUserAgent* ProxyAgent(AppCore& core) { return core.proxy_user_agent_.get(); }
    static PeerUserAgent* PeerAgent(AppCore& core) { return core.peer_user_agent_.get(); }
    static SessionBlock& Session(AppCore& core) { return core.session_; }
    static void UseAnswerReaders(AppCore& core, const WebAnswerTable& table) {
        core.answer_readers_ = &table;
    }
    static void SetCallLogFetch(AppCore& core, uint8_t flag) { core.call_log_fetch_ = flag; }
    static uint8_t CallLogFetch(AppCore& core) { return core.call_log_fetch_; }
};

}  // namespace torvex::test
