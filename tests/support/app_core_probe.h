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
    static void SetDataFolder(AppCore& core, std::string folder) {
        core.data_folder_ = std::move(folder);
    }
    static std::map<std::string, int32_t>& AnnouncedPorts(AppCore& core) {
        return core.announced_ports_;
    }
    static void SetOwnPresence(AppCore& core, uint32_t presence) { core.own_presence_ = presence; }
    static void SetTelephoneAccount(AppCore& core, std::string account) {
        core.telephone_account_ = std::move(account);
    }
};

}  // namespace torvex::test
