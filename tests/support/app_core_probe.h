#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calls/text_to_speech.h"
#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "net/port_table.h"
#include "net/proxy_user_agent.h"
#include "services/audio_player.h"
#include "services/feed_store.h"

namespace torvex::test {

// Sets up in an AppCore what the service's answers would fill.
class AppCoreProbe {
public:
    static AccountProfile& Profile(AppCore& core) { return core.own_profile_; }
    static uint32_t& OwnPresence(AppCore& core) { return core.own_presence_; }
    static std::string& Balance(AppCore& core) { return core.service_.balance_; }
    static std::string& TelephoneAccount(AppCore& core) {
        return core.provider_desk_.telephone_account_;
    }
    static AddressProfile& OwnAddress(AppCore& core) { return core.own_address_; }
    // The caller holds the contact lock (ContactLock) while it uses the store, or no other
    // thread touches it.
    static ContactStore& Store(AppCore& core) { return core.contacts_.Write().Store(); }
    static std::map<std::string, std::unique_ptr<WBSession>>& Whiteboards(AppCore& core) {
        return Whiteboards(core.whiteboards_);
    }
    static VideoSessionInfo& VideoSession(AppCore& core) { return VideoSession(core.video_); }
    // The same, for the tables' own tests.
    static std::map<std::string, std::unique_ptr<WBSession>>& Whiteboards(WhiteboardTable& table) {
        return table.sessions_;
    }
    static VideoSessionInfo& VideoSession(VideoDesk& desk) { return desk.record_; }
    static HttpRequestRegistry* Requests(AppCore& core) { return &core.requests_; }
    // The table the core's worker dispatches with.
    static const CommandTable& Commands(AppCore& core) { return core.commands_; }
    static TimerService* Timers(AppCore& core) { return core.timer_service_.get(); }
    // A test may stand a worker of its own in for the signed-in one.
    static std::unique_ptr<CommandWorker>& Worker(AppCore& core) { return core.worker_; }
    // The worker of a session, running the core's handlers, without signing in.
    static bool StartWorker(AppCore& core) { return core.StartWorker(); }
    static void SetProxyUserAgent(AppCore& core, std::unique_ptr<ProxyUserAgent> agent) {
        core.proxy_user_agent_ = std::move(agent);
    }
    static ProxyUserAgent* ProxyAgent(AppCore& core) { return core.proxy_user_agent_.get(); }
    static PeerUserAgent* PeerAgent(AppCore& core) { return core.peer_user_agent_.get(); }
    static void SetPeerUserAgent(AppCore& core, std::unique_ptr<PeerUserAgent> agent) {
        core.peer_user_agent_ = std::move(agent);
    }
    static std::unique_ptr<PeerUserAgent>& PeerAgentSlot(AppCore& core) {
        return core.peer_user_agent_;
    }
    // A call that the relay carries, as placing or answering it leaves it in the table.
    static void AddRelayedCall(AppCore& core, const std::string& key,
                               std::unique_ptr<MediaRelayEndpoint> relay) {
        auto call = std::make_unique<CallRecord>();
        call->key = key;
        call->relayed = 1;
        call->relay = std::move(relay);
        std::lock_guard lock(core.calls_.lock_);
        core.calls_.calls_.emplace(key, std::move(call));
    }
    static std::unique_ptr<AudioPlayer>& PlayerSlot(AppCore& core) { return core.sounds_.player_; }
    static std::unique_ptr<TextToSpeech>& SpeechSlot(AppCore& core) {
        return core.voice_commands_.speech_;
    }
    static void SetHidden(AppCore& core, uint8_t hidden) { core.own_profile_.hidden = hidden; }
    static SessionBlock& Session(AppCore& core) { return core.session_; }
    static void UseAnswerReaders(AppCore& core, const WebAnswerTable& table) {
        core.service_.readers_ = &table;
    }
    static void UseProgramAnswerReaders(AppCore& core) {
        core.service_.readers_ = &core.service_.answers_;
    }
    static torvex::ProviderAnswers& ProviderAnswers(AppCore& core) {
        return core.provider_lines_.answers_;
    }
    static torvex::ContactAnswers& ContactAnswers(AppCore& core) { return core.contact_answers_; }
    static void SetCallLogFetch(AppCore& core, uint8_t flag) { core.calls_.call_log_fetch_ = flag; }
    static uint8_t CallLogFetch(AppCore& core) { return core.calls_.call_log_fetch_; }
    static std::list<std::unique_ptr<VoicemailEntry>>& Voicemails(AppCore& core) {
        return core.voicemails_.entries_;
    }
    static std::list<std::unique_ptr<CallLogEntry>>& CallLogs(AppCore& core) {
        return core.calls_.call_logs_;
    }
    // "outgoing incoming missed".
    static std::string CallCounts(AppCore& core) {
        const CallCounters counts = core.calls_.Counters();
        return std::to_string(counts.outgoing) + " " + std::to_string(counts.incoming) + " " +
               std::to_string(counts.missed);
    }
    static std::map<std::string, std::unique_ptr<AddressBookEntry>>& AddressBook(AppCore& core) {
        return AddressBook(core.address_book_);
    }
    static std::map<std::string, std::unique_ptr<AddressBookEntry>>& AddressBook(
        torvex::AddressBook& book) {
        return book.entries_;
    }
    static std::map<std::string, std::string>& PortfolioNames(AppCore& core) {
        return PortfolioNames(core.stock_book_);
    }
    static std::map<std::string, std::string>& PortfolioNames(StockBook& book) {
        return book.names_;
    }
    // Each portfolio as "id=SYM,SYM".
    static std::vector<std::string> Portfolios(AppCore& core) {
        return Portfolios(core.stock_book_);
    }
    static std::vector<std::string> Portfolios(StockBook& book) {
        std::vector<std::string> out;
        for (const auto& [id, quotes] : book.portfolios_) {
            std::string line = id + "=";
            for (const auto& quote : quotes) {
                line += quote->symbol + ",";
            }
            out.push_back(line);
        }
        return out;
    }
    static std::list<std::unique_ptr<RadioStation>>& Stations(AppCore& core) {
        return core.radio_.stations_;
    }
    static std::map<std::string, std::string>& SignInFeeds(AppCore& core) {
        return core.feeds_.sign_in_feeds_;
    }
    static size_t FeedStorePending(AppCore& core) { return core.feeds_.store_->PendingCount(); }
    static void SetVoicemailFolder(AppCore& core, std::string folder) {
        core.voicemail_folder_ = std::move(folder);
    }
    static void SetDataFolder(AppCore& core, std::string folder) {
        core.data_folder_ = std::move(folder);
    }
    static void SetTelephoneAccount(AppCore& core, std::string account) {
        core.provider_desk_.telephone_account_ = std::move(account);
    }
    // What the provider agent's start leaves: its address facts and the session's port table.
    static void SetProviderSide(AppCore& core, AddressProfile address,
                                std::unique_ptr<PortTable> ports) {
        core.provider_desk_.SetProviderAddress(std::move(address));
        core.port_table_ = std::move(ports);
    }
};

}  // namespace torvex::test
