#pragma once

#include <memory>
#include <utility>

#include "calls/text_to_speech.h"
#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "net/proxy_user_agent.h"
#include "services/audio_player.h"

namespace torvex::test {

// Sets up in an AppCore what the service's answers would fill.
class AppCoreProbe {
public:
    static AccountProfile& Profile(AppCore& core) { return core.own_profile_; }
    static AddressProfile& OwnAddress(AppCore& core) { return core.own_address_; }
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
    static std::unique_ptr<PeerUserAgent>& PeerAgentSlot(AppCore& core) {
        return core.peer_user_agent_;
    }
    static std::unique_ptr<AudioPlayer>& PlayerSlot(AppCore& core) { return core.audio_player_; }
    static std::unique_ptr<TextToSpeech>& SpeechSlot(AppCore& core) { return core.speech_; }
    static void SetHidden(AppCore& core, uint8_t hidden) { core.own_profile_.hidden = hidden; }
    static SessionBlock& Session(AppCore& core) { return core.session_; }
    static void UseAnswerReaders(AppCore& core, const WebAnswerTable& table) {
        core.answer_readers_ = &table;
    }
    static void SetCallLogFetch(AppCore& core, uint8_t flag) { core.call_log_fetch_ = flag; }
    static uint8_t CallLogFetch(AppCore& core) { return core.call_log_fetch_; }
};

}  // namespace torvex::test
