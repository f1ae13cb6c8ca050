#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/call_state.h"
#include "core/commands/command_worker.h"
#include "core/commands/core_command.h"
#include "core/commands/report_callbacks.h"
#include "core/contact_store.h"
#include "core/core_environment.h"
#include "core/core_for_shell.h"
#include "core/foundation/address_profile.h"
#include "core/foundation/configuration_texts.h"
#include "core/foundation/q_lock.h"
#include "core/foundation/settings.h"
#include "core/session_block.h"
#include "im/im_network_slot.h"
#include "presence/account_profile.h"
#include "services/content_records.h"
#include "services/feed.h"
#include "services/weather_record.h"
#include "transfer/wb_session.h"

namespace torvex {

class AdapterInfo;
class AudioPlayer;
class AddFeedCommand;
class DSSession;
class DeleteFeedCommand;
class FeedFetchCommand;
class FeedStore;
class FileTransferTable;
class HttpRequest;
class HttpRequestRegistry;
class MediaManager;
class PeerUserAgent;
class PortTable;
class ProxyUserAgent;
class RawUdpSender;
class SpellChecker;
class TextToSpeech;
class TimerCommand;
class TimerService;
class VirusScanManager;
class VoiceCommandEngine;

namespace test {
class AppCoreProbe;
}

// The setting below the registry root that holds the key shared with the relay server; without it
// the built-in key applies.
inline constexpr std::string_view kRelayKeySetting = "RelayKey";

// SMS and privacy settings of the account.
struct SmsSettings {
    uint8_t allow_sms = 0;
    int32_t provider = -2;  // -2: no provider set
    std::string cell_number;
    std::string other_provider;  // the address of a provider the list does not hold
};

// The one central object: the signed-in user's profile and network facts, the contact store, the
// configuration texts, the report paths to the user interface, the command worker, and the
// engines of a session. The engines exist only while a user is signed in: Initialise builds them
// at sign-in, Reset tears them down at sign-out, at the end of a session and at exit.
//
// Locks, taken in this order when two are held: the contact lock (contact store, whiteboard and
// other session maps) before the event-sink lock. The calls lock guards the call table, the stock
// lock the portfolios and quotes, the IM-network lock the IM-network slots.
class AppCore : public CoreForShell {
public:
    // The environment must outlive the core.
    AppCore();
    explicit AppCore(CoreEnvironment& environment);
    ~AppCore() override;

    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // --- Start-up, before any sign-in ---

    // Stores the text with "," as "." and without blanks: "2, 6, 37" becomes "2.6.37".
    void SetVersion(std::string_view text);
    const std::string& Version() const { return version_; }

    // The key below which every setting lives.
    void SetRegistryRoot(std::string root) { registry_root_ = std::move(root); }
    const std::string& RegistryRoot() const { return registry_root_; }

    void SetTempFolder(std::string folder) { temp_folder_ = std::move(folder); }
    const std::string& TempFolder() const { return temp_folder_; }

    void SetConfigurationTexts(ConfigurationTexts texts) { configuration_ = std::move(texts); }
    const ConfigurationTexts& Configuration() const { return configuration_; }

    // The program's settings, in the environment's settings store below the registry root.
    Settings& GetSettings() override { return settings_; }

    // Stores one setting (per-user ones below the signed-in user's key) and tells the engines
    // that follow it: the media manager hears a new connection speed ("ICOS"), and a new weather
    // station ("ICAO") is asked for its weather.
    void SaveUserSettings(std::string_view name, std::string_view value);

    // The resource numbers the voice-command engine takes its grammar from and the
    // desktop-sharing session hands to its window.
    void SetGrammarResourceId(uint32_t id) { grammar_resource_id_ = id; }
    uint32_t GrammarResourceId() const { return grammar_resource_id_; }
    void SetShareResourceId(uint32_t id) { share_resource_id_ = id; }
    uint32_t ShareResourceId() const { return share_resource_id_; }

    // Installed by the main window before anyone can sign in, and removed (null function) when
    // it goes; a report under way on another thread is finished when the removal returns.
    void SetResultCallback(void* context, ResultCallback::Function function) override;
    void SetEventSink(void* context, EventSink::Function function) override;

    // --- Sign-in and sign-out ---

    // Builds the signed-in state on the sign-in thread: finds the network facts, the SIP port
    // and the public address, starts the worker and creates the engines. False when a step
    // fails; what was built stays for Reset, which the caller always runs next. error_code,
    // preset by the caller, becomes kResultNoPublicAddress when no usable public address was
    // found, kResultNoPeerAgent when the SIP agent cannot start, and is otherwise left alone.
    bool Initialise(const std::string& login, int32_t& error_code);

    // Tears the signed-in state down; harmless on a core that was never initialised. Neither the
    // worker nor the report paths are touched: the worker is stopped by the user interface once
    // the session has ended, and the report paths stay for the next sign-in.
    void Reset();

    // Stops the worker behind what is queued and deletes it. A worker still inside a handler
    // after a few seconds is set aside to end on its own rather than freed under it; the core's
    // destructor waits for it (bounded, then the process ends with a message).
    void StopCommandWorker() override;

    // --- Reports to the user interface; callable on any thread ---

    // Does nothing while no result callback is installed.
    void ReportResult(bool ok, int32_t code, int32_t request_type) const;

    // Builds the event only when a sink is installed, and hands it over under the event-sink
    // lock. A caller holding the contact lock may deliver.
    void DeliverEvent(const std::function<std::unique_ptr<CoreEvent>()>& build);

    template <typename Event, typename... Args>
    void PostEvent(Args&&... args) {
        DeliverEvent([&] { return std::make_unique<Event>(std::forward<Args>(args)...); });
    }

    // --- The own profile ---

    // Stores the values the user changed and tells the contacts.
    void UpdateOwnProfile(std::string email, std::string first_name, std::string last_name,
                          std::string display_name, uint16_t gender, int32_t picture_id);

    // Queues the profile notification to the contacts; nothing without a worker.
    void NotifyProfileChange();

    // The local zone's bias and daylight bias in minutes, "%d.%d" (for example "-60.-60"), as
    // the sign-in form's "timezone" field.
    std::string GetTimeZoneText() const;

    // --- Locks ---

    void LockContacts() { contact_lock_.Lock(); }
    void UnlockContacts() { contact_lock_.Unlock(); }
    qLock& ContactLock() { return contact_lock_; }
    qLock& CallsLock() { return calls_lock_; }
    qLock& StockLock() { return stock_lock_; }
    qLock& ImNetworkLock() { return im_network_lock_; }

    // --- The worker ---

    // Null before sign-in and after the worker was stopped; posters then post nothing.
    CommandWorker* Worker() const { return worker_.get(); }

    // Runs one command on the worker thread.
    void DispatchCommand(std::unique_ptr<CoreCommand> command);
    // True on the worker's thread, and anywhere while no worker runs or dispatches to this core
    // (before sign-in, and where a test stands in for the worker).
    bool OnWorkerThread() const;

    // --- The contact store ---
    //
    // Operations that take no lock below must be called with the contact lock held, and so must
    // every use of a record they return. Keys compare byte for byte ("exact") or as upper-case
    // copies ("any case"); the first record in list order that matches wins.

    // -1 the own login, -2 a sent request's, -3 a contact's, -4 a received request's, else 0;
    // tested in that order, any case. Locks.
    int32_t CheckAddContact(std::string_view login);
    ContactRecord* FindContactByCid(std::string_view cid);      // exact
    ContactRecord* FindContactByLogin(std::string_view login);  // any case
    ContactRecord* FindContactByAid(std::string_view aid);      // any case
    // Copies of every field, the caller's to keep; lock says whether to take the contact lock.
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock);  // exact
    std::unique_ptr<ContactRecord> CopyContactByAid(std::string_view aid, bool lock);  // exact
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login);  // any case, locks
    bool HasContactCid(std::string_view cid);                                   // any case, locks
    bool IsContactAllowed(std::string_view cid);  // exists and not blocked; exact, locks
    bool IsContactBlocked(std::string_view cid);  // exists and blocked; exact, locks
    // Sets the contact's presence and answers its CID and GID. Any case, locks.
    void SetContactPresence(std::string_view login, int32_t presence, std::string& cid,
                            std::string& gid);
    // Takes the network facts, presence and reachability of a notification, moves the contact to
    // gid and answers its CID. By the notified LoginID, any case; locks.
    void UpdateContactFromNotify(const ContactRecord& notified, std::string& cid,
                                 const std::string& gid);
    void UpdateContactProfile(std::string_view login, const std::string& cid,
                              const std::string& first_name, const std::string& last_name,
                              const std::string& display_name, int32_t picture_id);  // any case
    // Takes every field of a refreshed record but the local picture file. By CID, exact.
    void UpdateContact(const ContactRecord& parsed);
    // Deletes the contact's picture file too, when it lies in the contact-picture folder.
    void RemoveContactByCid(std::string_view cid);  // exact
    // Answers the contact's CID and LoginID; its picture file stays. Exact.
    void RemoveContactByAid(std::string_view aid, std::string& cid, std::string& login);
    // The folder of the contacts' picture files.
    std::string ContactPicturesFolder() const { return data_folder_ + "/cpics"; }

    // 1 a group has that name (exact); else 2 the group limit is reached; else 0. Locks.
    int32_t CheckAddGroup(std::string_view name);
    ContactGroup* FindGroupById(std::string_view gid);               // exact
    ContactGroup* FindGroupByName(std::string_view name);            // any case
    void GetGroupIdByName(std::string_view name, std::string& gid);  // any case, locks
    // The empty name when no group has that GID (any case).
    void GetGroupNameById(std::string& name, std::string_view gid, bool lock);
    bool IsGroupEmpty(std::string_view gid);  // no contact has that GID; exact, locks
    void RemoveGroup(std::string_view gid);   // exact

    // Delete the stored requests and take the given ones over in their order.
    void ReplaceSentRequests(RecordList<ContactRequest> requests);
    void ReplaceReceivedRequests(RecordList<ContactRequest> requests);
    void RemoveSentRequest(std::string_view rid);                        // any case
    void GetSentRequestLogin(std::string_view rid, std::string& login);  // any case, locks
    ContactRequest* FindReceivedRequest(std::string_view rid);           // exact
    bool HasReceivedRequest(std::string_view rid);                       // exact, locks
    bool RemoveReceivedRequest(std::string_view rid);                    // exact, locks

    ProviderAccount* FindProviderByText(std::string_view pid);  // exact
    // The provider entry whose id is the account's APID, exact.
    ProviderEntry* FindProviderEntry(const ProviderAccount& account);
    ProviderEntry* FindProviderEntryFor(std::string_view pid);
    // PID exact, user name any case; locks.
    bool HasProviderAccount(std::string_view user_name, std::string_view pid);
    // Takes the user name, password and sign-in flag of the account with the same PID.
    void UpdateProvider(const ProviderAccount& modified);
    void RemoveProvider(std::string_view pid);  // exact
    // Appends without looking for an equal one.
    void StoreSipContact(std::string pid, std::string cid, std::string gid, std::string address);
    bool HasSipContact(std::string_view address, std::string_view pid);  // exact, locks
    void GetSipContactCid(std::string& cid, std::string_view address,
                          std::string_view pid);                        // exact, locks
    SipContact* FindSipContact(std::string_view cid);                   // exact
    void MoveSipContact(std::string_view cid, const std::string& gid);  // exact
    void RemoveSipContact(std::string_view cid);                        // exact

    void RemoveOfflineMessage(std::string_view mid);  // exact

    // --- Named timers ---

    // The work of a named timer that fired.
    void OnNamedTimer(const TimerCommand& command);
    // Stops the network check before the computer sleeps, so that a sleeping adapter cannot end
    // the session.
    void KillNetDetectTimer() override;
    // Queues the end of the session; nothing without a worker. Callable on any thread.
    void PostEndSession(int32_t reason);
    // One keep-alive byte from the SIP port to the STUN server; false while no agent runs.
    bool SendNatKeepAlive();
    // TODO(scaffold): the work of the quote timer; its own issue fills it in.
    void FetchStockQuotes();

    // --- Weather ---
    //
    // The record of the last temperature exists from a successful sign-in to the reset; the
    // station tables are filled from the packed station list after sign-in. Both are guarded by
    // the weather lock, so any thread may call these.

    // Fills the country and station tables from the unpacked station list: one station a line,
    // "code:place:country name:country code". The first name given for a country code stays.
    void ParseStationList(std::string_view text);
    // After a successful sign-in: creates the record, arms the hourly weather timer and asks for
    // the weather; nothing when a record exists already.
    void StartWeather();
    // Asks the weather source for the chosen station's report, and tells the user interface that
    // there is no temperature until it arrives. Nothing without a record or a chosen station.
    void RequestWeather();
    // The answer of a weather request: a WeatherEvent with the temperature when the answer holds
    // a report of the chosen station that gives one, else with ok false.
    void ParseWeatherResponse(const std::string& answer);
    // False, out untouched, when no station has that country code; else out becomes that
    // country's stations in list order. The records stay the tables' and live until the reset.
    bool GetCountryStations(const std::string& country_code,
                            std::vector<const WeatherStation*>& out) const;
    // The country code the station is filed under; empty when no station has that code.
    void FindStationCountry(std::string_view station_code, std::string& country_code) const;
    // The station's place and its country's name; both empty when no station has that code, the
    // name also when the country has none.
    void FindStationPlace(std::string_view station_code, std::string& country_name,
                          std::string& place) const;
    // Country code -> country name, for the list of countries to choose from.
    std::map<std::string, std::string> WeatherCountries() const;

    // --- State read by the other subsystems ---

    const AddressProfile& OwnAddress() const { return own_address_; }
    const AccountProfile& OwnProfile() const override { return own_profile_; }
    const SessionBlock& Session() const { return session_; }
    const std::string& ProgramFolder() const { return program_folder_; }
    // Where the users' pictures, recordings, voice mail and ring tones are written.
    const std::string& DataFolder() const { return data_folder_; }
    bool IsRestrictiveNat() const { return restrictive_nat_ != 0; }
    uint32_t OwnPresence() const { return own_presence_; }
    // The servers deciphered at sign-in.
    const std::string& RelayServer() const { return relay_server_; }
    const std::string& StunServer() const { return stun_server_; }

    // --- Whiteboard sessions, under the contact lock ---

    // key = the key of the session held with that contact (CID, exact); empty when none.
    void FindWBSessionKey(std::string_view cid, std::string& key) override;
    // Sets the state of the session of the key when there is one; 4 marks it ended.
    void SetWBSessionState(std::string_view key, int32_t state) override;
    // Ends the session of the key and tells its peer; nothing when there is none.
    void SendWBReject(std::string_view key) override;

    // A copy of the video session's record, for the user interface.
    VideoSessionState CopyVideoSession() const override;

    // --- Messages of the other IM networks, as chat RTF for the transcript and plain text ---

    static void ConvertPlainText(const std::string& text, std::string& rtf, std::string& plain);
    // False when the MIME header is missing or malformed; the message is then dropped.
    static bool ConvertMsnText(const std::string& text, std::string& rtf, std::string& plain);
    static void ConvertYahooText(const std::string& text, std::string& rtf, std::string& plain);
    static void ConvertAolHtml(const std::string& text, std::string& rtf, std::string& plain);
    // The converter of the network type (1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL; AOL text that
    // does not start with "<HTML>" is plain); other types keep the text in both outputs. False
    // when the message is to be dropped.
    static bool ConvertImNetworkText(int32_t network, const std::string& text, std::string& rtf,
                                     std::string& plain);

    // --- Call volumes (the call window's speaker and microphone links) ---

    // 0-255, or -1 while no media manager exists.
    int GetSpeakerVolume() const;
    int GetMicVolume() const;
    void SetSpeakerVolume(int volume);
    void SetMicVolume(int volume);

    // --- Operations of other subsystems that sign-in and reset use ---

    void StartImNetworks();
    void StopImNetworks();
    void ResetVideoSession(uint8_t window_closed) override;
    void EndAllCalls();
    void StopVoicemailRecording();
    void DestroyVoiceCommands();
    void ResetWeather();
    void ResetSessionBlock() { session_ = SessionBlock{}; }

    // The text between the first "<NatIP>" and the first "</NatIP>" of the answer; nat_ip is
    // written only on success.
    static bool ParsePublicIpResponse(const std::string& answer, std::string& nat_ip);

    // --- RSS feeds (services/app_core_feeds.cpp) ---
    //
    // The feed store exists from sign-in to the reset; without it these do nothing (or answer
    // false or null).

    // The store lock, around every reading of the feed map.
    void LockFeeds();
    void UnlockFeeds();
    // The feeds by id; read only between LockFeeds and UnlockFeeds. Null without a store.
    const std::map<std::string, std::unique_ptr<Feed>>* GetFeedMap();
    bool HasFeedUrl(std::string_view url);
    // Fetches the first queued feed; each answer then fetches the next.
    void FetchNextFeed();
    // After a successful sign-in: arms the timer that refreshes every feed each 4 minutes.
    void StartRssTimer();
    // The sign-in answer's subscriptions ("RSS" elements: "FID" the id, "URL" the address),
    // queued without fetching: the RSS screen or the timer starts the fetches.
    void QueueSignInFeeds(const std::vector<PendingFeed>& feeds);

    // The user subscribes to the address entered, or unsubscribes a feed: each queues its first
    // step for the worker; nothing without a worker.
    void PreviewFeed(const std::string& url);
    void DeleteFeed(const std::string& feed_id);

    // Handlers of the feed commands on the worker.
    void SendFetchNewFeedRequest(FeedFetchCommand& command);
    void SendRefetchNewFeedRequest(FeedFetchCommand& command);
    void SendAddFeedRequest(AddFeedCommand& command);
    void SendDeleteFeedRequest(DeleteFeedCommand& command);

    // The answer of a finished feed request (WEB_FETCH_NEW_FEED, WEB_REFETCH_NEW_FEED,
    // WEB_ADD_FEED, WEB_DELETE_FEED or WEB_REFRESH_FEED), on the worker: the core's answer
    // dispatch hands the live request over before anything else reads its answer, and removes
    // it from the registry afterwards. Service answers are unwrapped here; a feed document is
    // read exactly as it came, since it wears no service envelope. False for any other type.
    bool OnFeedWebResponse(HttpRequest& request);

    // The answer readers behind OnFeedWebResponse.
    void ParseNewFeed(const std::string& answer, const std::string& entered_url);
    void ParseFetchedFeed(const std::string& answer, const std::string& url);
    bool ParseAddFeedResponse(const std::string& answer, const std::string& feed_text);
    bool ParseDeleteFeedResponse(const std::string& answer);
    void OnFeedRefreshed(const std::string& feed_id, const std::string& url,
                         const std::string& answer);

private:
    // Tests set up what the service's answers would fill.
    friend class test::AppCoreProbe;

    static void DispatchToCore(void* context, std::unique_ptr<CoreCommand> command);

    // Steps of Initialise.
    void ReadSoundDevices();
    void CreateDataFolders();
    void OpenSpellChecker();
    bool FindLocalAddress();
    void KeepWiredAdapter();
    bool TakeSipPort();
    bool FindPublicAddress();
    bool DetectNatWithRetries();
    void ClassifyNat();
    bool StartWorker();
    bool StartPeerUserAgent(const std::string& login);
    void OpenRawSenders();
    void StartAudioPlayer();

    void WaitForLingeringWorkers();

    // Steps of Reset.
    void ClearSessionMaps();
    void StopAudioPlayer();
    void StopProxyUserAgent();
    void StopPeerUserAgent();
    void EmptyContactStore();

    CoreEnvironment& environment_;

    // Declared first so that they outlive everything that takes them.
    qLock event_sink_lock_;
    qLock contact_lock_;
    qLock calls_lock_;
    qLock stock_lock_;
    qLock im_network_lock_;

    // Start-up values.
    std::string version_;
    std::string registry_root_;
    std::string temp_folder_;
    std::string program_folder_;
    std::string data_folder_;
    ConfigurationTexts configuration_;
    Settings settings_;
    uint32_t grammar_resource_id_ = 0;
    uint32_t share_resource_id_ = 0;
    ResultCallback result_callback_;  // guarded by the result lock
    mutable std::mutex result_callback_lock_;
    EventSink event_sink_;  // guarded by the event-sink lock

    // The user and the session.
    AccountProfile own_profile_;
    AddressProfile own_address_;
    AddressProfile provider_address_;
    uint32_t own_presence_ = 0;
    SessionBlock session_;
    std::string session_code_;
    SmsSettings sms_settings_;
    std::map<int32_t, std::string> sms_providers_;  // from the sign-in answer
    std::string balance_;
    std::string telephone_account_;  // non-empty when the account can call telephones
    uint8_t restrictive_nat_ = 0;    // the NAT type is above full cone
    uint8_t call_busy_ = 0;          // calls are refused while set
    uint32_t max_calls_ = 2;
    uint32_t decline_calls_ = 0;  // calls are declined while non-zero
    uint8_t voice_commands_listening_ = 0;
    std::string relay_server_;
    std::string stun_server_;
    uint32_t keep_alive_rounds_ = 0;

    // Guarded by the contact lock.
    ContactStore contacts_;
    std::map<std::string, std::unique_ptr<WBSession>> wb_sessions_;

    // Guarded by the IM-network lock.
    std::map<int32_t, ImNetworkSlot> im_networks_;

    // Guarded by the calls lock.
    std::map<std::string, std::unique_ptr<CallRecord>> calls_;

    // Guarded by the stock lock.
    std::map<std::string, std::unique_ptr<StockQuote>> stocks_;
    std::map<std::string, std::list<std::unique_ptr<StockQuote>>> portfolios_;

    // Session collections of the features.
    std::list<std::string> last_numbers_;     // the call code's dialled numbers
    std::list<std::string> call_report_ids_;  // ids under which calls are reported
    std::list<std::unique_ptr<VoicemailEntry>> voicemails_;
    std::list<std::unique_ptr<CallLogEntry>> call_logs_;
    std::list<std::unique_ptr<RadioStation>> radio_stations_;
    std::map<std::string, std::unique_ptr<AddressBookEntry>> address_book_;
    std::map<std::string, std::string> ring_tones_;
    std::map<std::string, int32_t> announced_ports_;  // upper-case login -> port
    std::multimap<std::string, int32_t> media_relay_ports_;

    // Guarded by the weather lock.
    mutable std::mutex weather_lock_;
    std::unique_ptr<WeatherRecord> weather_;
    std::map<std::string, std::string> weather_countries_;  // country code -> name
    // Country code -> its stations in list order; the table owns them.
    std::map<std::string, std::vector<std::unique_ptr<WeatherStation>>> weather_stations_;
    VideoSessionState video_session_;

    // The worker and the copies of what it was given.
    std::unique_ptr<CommandWorker> worker_;
    // Stopped workers whose handler had not returned in time.
    std::vector<std::unique_ptr<CommandWorker>> lingering_workers_;
    void* dispatcher_context_ = nullptr;
    CommandWorker::Dispatcher dispatcher_function_ = nullptr;

    // Engines of a session.
    std::unique_ptr<HttpRequestRegistry> requests_;
    std::unique_ptr<PortTable> port_table_;
    // The user-interface thread stops the network check (KillNetDetectTimer) while the worker
    // may be running it or resetting the session; both hold this lock around the adapter and the
    // timer service.
    std::mutex net_check_lock_;
    std::unique_ptr<AdapterInfo> adapter_info_;  // kept only for a wired adapter
    std::unique_ptr<TimerService> timer_service_;
    std::unique_ptr<MediaManager> media_manager_;
    std::unique_ptr<PeerUserAgent> peer_user_agent_;
    std::unique_ptr<ProxyUserAgent> proxy_user_agent_;
    std::unique_ptr<RawUdpSender> punch_sender_;
    std::unique_ptr<AudioPlayer> audio_player_;
    std::unique_ptr<TextToSpeech> speech_;
    std::unique_ptr<SpellChecker> spell_checker_;
    std::unique_ptr<FeedStore> feed_store_;
    std::unique_ptr<FileTransferTable> file_transfers_;
    std::unique_ptr<DSSession> desktop_share_;
    std::unique_ptr<VoiceCommandEngine> voice_commands_;
    std::unique_ptr<VirusScanManager> virus_scanner_;
};

}  // namespace torvex
