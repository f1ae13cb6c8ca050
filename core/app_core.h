#pragma once

// The hub's own header: the hub, app/, the tests and the tools include it, and the build gives
// those alone TORVEX_MAY_INCLUDE_HUB. A screen sees the core through CoreForShell, an engine the
// hub through its own Host interface.
#ifndef TORVEX_MAY_INCLUDE_HUB
#error "only the hub, app/, the tests and the tools include core/app_core.h"
#endif

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/call_state.h"
#include "calls/call_table.h"
#include "calls/video_desk.h"
#include "calls/video_mail_desk.h"
#include "calls/voice_commands.h"
#include "calls/voicemail_box.h"
#include "commands/command_table.h"
#include "commands/command_worker.h"
#include "commands/core_command.h"
#include "commands/provider_commands.h"
#include "commands/report_callbacks.h"
#include "commands/timer_work.h"
#include "core/command_dispatch.h"
#include "core/core_environment.h"
#include "core/core_for_shell.h"
#include "core/event_outlet.h"
#include "core/nat_keep_alive.h"
#include "core/provider_lines.h"
#include "core/session_block.h"
#include "core/subsystem_refs.h"
#include "deskshare/share_commands.h"
#include "deskshare/share_desk.h"
#include "foundation/address_profile.h"
#include "foundation/configuration_texts.h"
#include "foundation/q_lock.h"
#include "foundation/settings.h"
#include "im/im_network_table.h"
#include "im/im_text_formats.h"
#include "presence/chat_desk.h"
#include "presence/contact_answers.h"
#include "presence/contact_book.h"
#include "presence/peer_inbox.h"
#include "presence/peer_message_commands.h"
#include "presence/peer_notifier.h"
#include "presence/picture_desk.h"
#include "service/account_answers.h"
#include "service/account_profile.h"
#include "service/http_request_registry.h"
#include "service/provider_desk.h"
#include "service/service_client.h"
#include "services/address_book.h"
#include "services/content_records.h"
#include "services/feed.h"
#include "services/feed_desk.h"
#include "services/mail_desk.h"
#include "services/radio_desk.h"
#include "services/radio_station.h"
#include "services/sound_bank.h"
#include "services/stock_book.h"
#include "services/weather_desk.h"
#include "transfer/file_transfer_desk.h"
#include "transfer/transfer_commands.h"
#include "transfer/whiteboard_table.h"

namespace torvex {

class AdapterInfo;
class AnswerNode;
class AudioPlayer;
class FeedStore;
class HttpRequest;
class MediaManager;
class PeerMessageCommand;
struct PeerElement;
class PeerUserAgent;
class PortTable;
class RadioStatusCommand;
class ProxyUserAgent;
class SpellChecker;
class TimerService;
class VirusScanManager;
class SignOutCommand;
class SetPresenceCommand;
class ContactRequestCommand;
class GroupCommand;
class ContactCommand;

namespace test {
class AppCoreProbe;
}

// The setting below the registry root that holds the key shared with the relay server; without it
// the built-in key applies.
inline constexpr std::string_view kRelayKeySetting = "RelayKey";

// The one central object: the signed-in user's profile and network facts, the contact store, the
// configuration texts, the report paths to the user interface, the command worker, and the
// engines of a session. The engines exist only while a user is signed in: Initialise builds them
// at sign-in, Reset tears them down at sign-out, at the end of a session and at exit.
//
// Locks, taken in this order when two are held: the contact lock (the contact book's, which also
// guards the other session maps) before the event-sink lock. The calls lock is the call table's,
// the IM-network lock the IM-network table's, and the peer notifier, the whiteboard table, the
// voice-mail box, the video desk, the share desk and the desks of the service and the services
// have locks of their own; each is taken after the contact lock when both are held (see their
// classes). The stock lock is the stock book's.
class AppCore : public CoreForShell {
public:
    // The environment must outlive the core.
    AppCore();
    explicit AppCore(CoreEnvironment& environment);
    ~AppCore() override;

    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The subsystems, for app/'s adapters of the screens to call the class that owns the state.
    SubsystemRefs Subsystems();

    // --- Start-up, before any sign-in ---

    // Stores the text with "," as "." and without blanks: "2, 6, 37" becomes "2.6.37".
    void SetVersion(std::string_view text);
    const std::string& Version() const { return version_; }

    // The key below which every setting lives.
    void SetRegistryRoot(std::string root) { registry_root_ = std::move(root); }
    const std::string& RegistryRoot() const { return registry_root_; }

    void SetTempFolder(std::string folder) { temp_folder_ = std::move(folder); }
    const std::string& TempFolder() const { return temp_folder_; }

    // Also fills the provider table from the texts' SIP providers.
    void SetConfigurationTexts(ConfigurationTexts texts);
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
    uint32_t ShareResourceId() const { return desktop_share_.ResourceId(); }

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

    // The sign-in of the form, on the sign-in thread: initialises the core, then sends the
    // sign-in request. The outcome arrives later through the result callback (request type 1),
    // or at once as (false, code, 1) after a reset when the core cannot be initialised or the
    // request cannot start; without a callback a failure is silent and leaves the core as it is.
    void SignIn(const std::string& login, const std::string& password, bool hidden);
    // The password the sign-in form carries: the MD5 digest of one of up to 16 characters, a
    // longer one as typed.
    static std::string SignInPassword(const std::string& password);
    // The sign-in form: the login, the password to send and the own network facts, in the order
    // the service reads them.
    std::string SignInForm(const std::string& login, const std::string& password_to_send) const;

    // The sign-in answer: the profile, the contact list and the session block, under the contact
    // lock. result_code, preset to 0 by the caller, becomes 500 (unreadable), 600 (the service
    // demands an upgrade) or 700 (a newer version exists; still a success).
    bool ParseSignInResponse(const std::string& answer, int32_t& result_code);
    // The profile answer: code 0 or 1 for the service's numbered refusals, else left alone.
    static bool ParseUpdateProfileResponse(const std::string& answer, int32_t& result_code) {
        return torvex::ParseUpdateProfileResponse(answer, result_code);
    }
    // The password answer; old_password_wrong is only ever set.
    static bool ParseChangePasswordResponse(const std::string& answer,
                                            uint8_t& old_password_wrong) {
        return torvex::ParseChangePasswordResponse(answer, old_password_wrong);
    }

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

    // What the hosts of several subsystems ask of the session: arming a named timer (nothing
    // without a session), the STUN server's host and the relay key.
    void ArmTimer(const char* name, uint32_t period_ms);
    std::string StunHost() const;
    std::string RelayKey() const;
    // Records the picture file of a CCP element that exists, or adds the AID to fetch.
    void CheckContactPicture(ContactBook::Writer& contacts, const AnswerNode& element,
                             std::vector<std::string>& to_fetch);

    // --- The own profile ---

    // Stores the values the user changed and tells the contacts.
    void UpdateOwnProfile(std::string email, std::string first_name, std::string last_name,
                          std::string display_name, uint16_t gender, int32_t picture_id);

    // Queues the profile notification to the contacts; nothing without a worker.
    void NotifyProfileChange() { notifier_.NotifyProfileChange(); }

    // The local zone's bias and daylight bias in minutes, "%d.%d" (for example "-60.-60"), as
    // the sign-in form's "timezone" field.
    std::string GetTimeZoneText() const;

    // --- Locks ---

    // The contact lock by hand, for tests that hold it across several calls. The program reads
    // and writes the contact book through its guards (ReadContacts).
    void LockContacts() { contacts_.ContactLock().Lock(); }
    void UnlockContacts() { contacts_.ContactLock().Unlock(); }
    qLock& ContactLock() { return contacts_.ContactLock(); }
    qLock& ImNetworkLock() { return im_networks_.Lock(); }

    // --- The worker ---

    // Null before sign-in and after the worker was stopped; posters then post nothing.
    CommandWorker* Worker() const { return worker_.get(); }
    // Queues a command for the worker; false, the command dropped, without a worker. Every
    // subsystem's host posts through it. Virtual so that a test can carry the commands itself.
    virtual bool Post(std::unique_ptr<CoreCommand> command);

    // Runs one command on the worker thread.
    void DispatchCommand(std::unique_ptr<CoreCommand> command);
    // True on the worker's thread, and anywhere while no worker runs or dispatches to this core
    // (before sign-in, and where a test stands in for the worker).
    bool OnWorkerThread() const;

    // --- The contact store ---
    //
    // The contact book (presence/contact_book.h) owns the store and its lock; these forward to
    // it. Each takes the contact lock for its own call, so a record returned may be used only
    // while the caller holds the lock too (tests take it with ContactLock). Keys compare byte
    // for byte ("exact") or as upper-case copies ("any case"); the first record in list order
    // that matches wins.

    // The store for reading, with the contact lock held until the guard goes.
    [[nodiscard]] ContactBook::Reader ReadContacts() const override { return contacts_.Read(); }
    // -1 the own login, -2 a sent request's, -3 a contact's, -4 a received request's, else 0;
    // tested in that order, any case.
    int32_t CheckAddContact(std::string_view login) { return contacts_.CheckAddContact(login); }
    ContactRecord* FindContactByCid(std::string_view cid) {  // exact
        return contacts_.Write().FindContactByCid(cid);
    }
    ContactRecord* FindContactByLogin(std::string_view login) {  // any case
        return contacts_.Write().FindContactByLogin(login);
    }
    ContactRecord* FindContactByAid(std::string_view aid) {  // any case
        return contacts_.Write().FindContactByAid(aid);
    }
    // Copies of every field, the caller's to keep. The lock is recursive, so the book takes it
    // whatever the flag says.
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                    bool /*lock*/) override {  // exact
        return contacts_.CopyContactByCid(cid);
    }
    std::unique_ptr<ContactRecord> CopyContactByAid(std::string_view aid, bool /*lock*/) {  // exact
        return contacts_.CopyContactByAid(aid);
    }
    std::unique_ptr<ContactRecord> CopyContactByLogin(
        std::string_view login) override {  // any case
        return contacts_.CopyContactByLogin(login);
    }
    bool HasContactCid(std::string_view cid) { return contacts_.HasContactCid(cid); }  // any case
    // Exists and not blocked; exact.
    bool IsContactAllowed(std::string_view cid) { return contacts_.IsContactAllowed(cid); }
    // Exists and blocked; exact.
    bool IsContactBlocked(std::string_view cid) { return contacts_.IsContactBlocked(cid); }
    // Takes the network facts, presence and reachability of a notification, moves the contact to
    // gid and answers its CID. By the notified LoginID, any case.
    void UpdateContactFromNotify(const ContactRecord& notified, std::string& cid,
                                 const std::string& gid) {
        contacts_.UpdateContactFromNotify(notified, cid, gid);
    }
    // Takes every field of a refreshed record but the local picture file. By CID, exact.
    void UpdateContact(const ContactRecord& parsed) { contacts_.Write().UpdateContact(parsed); }
    // Deletes the contact's picture file too, when it lies in the contact-picture folder.
    void RemoveContactByCid(std::string_view cid) {  // exact
        contacts_.Write().RemoveContactByCid(cid);
    }
    // Answers the contact's CID and LoginID; its picture file stays. Exact.
    void RemoveContactByAid(std::string_view aid, std::string& cid, std::string& login) {
        contacts_.Write().RemoveContactByAid(aid, cid, login);
    }
    // The folder of the contacts' picture files.
    std::string ContactPicturesFolder() const { return data_folder_ + "/cpics"; }

    // 1 a group has that name (exact); else 2 the group limit is reached; else 0.
    int32_t CheckAddGroup(std::string_view name) { return contacts_.CheckAddGroup(name); }
    ContactGroup* FindGroupById(std::string_view gid) {  // exact
        return contacts_.Write().FindGroupById(gid);
    }
    ContactGroup* FindGroupByName(std::string_view name) {  // any case
        return contacts_.Write().FindGroupByName(name);
    }
    void GetGroupIdByName(std::string_view name, std::string& gid) {  // any case
        contacts_.GetGroupIdByName(name, gid);
    }
    // The empty name when no group has that GID (any case).
    void GetGroupNameById(std::string& name, std::string_view gid, bool /*lock*/) {
        contacts_.GetGroupNameById(name, gid);
    }
    // No contact has that GID; exact.
    bool IsGroupEmpty(std::string_view gid) { return contacts_.Read().IsGroupEmpty(gid); }
    void RemoveGroup(std::string_view gid) { contacts_.Write().RemoveGroup(gid); }  // exact

    // Delete the stored requests and take the given ones over in their order.
    void ReplaceSentRequests(RecordList<ContactRequest> requests) {
        contacts_.Write().ReplaceSentRequests(std::move(requests));
    }
    void ReplaceReceivedRequests(RecordList<ContactRequest> requests) {
        contacts_.Write().ReplaceReceivedRequests(std::move(requests));
    }
    void RemoveSentRequest(std::string_view rid) {  // any case
        contacts_.Write().RemoveSentRequest(rid);
    }
    void GetSentRequestLogin(std::string_view rid, std::string& login) {  // any case
        contacts_.GetSentRequestLogin(rid, login);
    }
    bool HasReceivedRequest(std::string_view rid) {  // exact
        return contacts_.HasReceivedRequest(rid);
    }
    bool RemoveReceivedRequest(std::string_view rid) {  // exact
        return contacts_.RemoveReceivedRequest(rid);
    }

    ProviderAccount* FindProviderByText(std::string_view pid) {  // exact
        return contacts_.Write().FindProviderByText(pid);
    }
    ProviderEntry* FindProviderEntryFor(std::string_view pid) {
        return contacts_.Write().FindProviderEntryFor(pid);
    }
    // PID exact, user name any case.
    bool HasProviderAccount(std::string_view user_name, std::string_view pid) {
        return contacts_.HasProviderAccount(user_name, pid);
    }
    // Takes the user name, password and sign-in flag of the account with the same PID.
    void UpdateProvider(const ProviderAccount& modified) {
        contacts_.Write().UpdateProvider(modified);
    }
    void RemoveProvider(std::string_view pid) { contacts_.Write().RemoveProvider(pid); }  // exact
    // Appends without looking for an equal one.
    void StoreSipContact(std::string pid, std::string cid, std::string gid, std::string address) {
        contacts_.Write().StoreSipContact(std::move(pid), std::move(cid), std::move(gid),
                                          std::move(address));
    }
    bool HasSipContact(std::string_view address, std::string_view pid) {  // exact
        return contacts_.HasSipContact(address, pid);
    }
    void GetSipContactCid(std::string& cid, std::string_view address,
                          std::string_view pid) {  // exact
        contacts_.GetSipContactCid(cid, address, pid);
    }
    SipContact* FindSipContact(std::string_view cid) {  // exact
        return contacts_.Write().FindSipContact(cid);
    }
    void MoveSipContact(std::string_view cid, const std::string& gid) {  // exact
        contacts_.Write().MoveSipContact(cid, gid);
    }
    void RemoveSipContact(std::string_view cid) {  // exact
        contacts_.Write().RemoveSipContact(cid);
    }

    // --- Named timers ---

    // Stops the network check before the computer sleeps, so that a sleeping adapter cannot end
    // the session.
    void KillNetDetectTimer() override;
    // Queues the end of the session; nothing without a worker. Callable on any thread.
    void PostEndSession(int32_t reason);
    // The work of the quote timer: asks the quote service for every portfolio's symbols.
    void FetchStockQuotes() { stock_book_.FetchQuotes(); }

    // --- Internet radio (services/radio_desk.h) ---

    void RequestStationList() { radio_.RequestStationList(); }
    void AddRadioStation(RadioStation station) { radio_.AddStation(std::move(station)); }
    bool PlayStation(const std::string& station_id) { return radio_.PlayStation(station_id); }
    bool OnStationPlaylist(const std::string& answer, const std::string& station_id) {
        return radio_.OnPlaylist(answer, station_id);
    }
    void OnRadioStatus(const RadioStatusCommand& command) { radio_.OnStatus(command); }
    std::list<std::string> StationStreams(const std::string& station_id) const {
        return radio_.StationStreams(station_id);
    }

    // --- Weather (services/weather_desk.h) ---

    void ParseStationList(std::string_view text) { weather_.ParseStationList(text); }
    void StartWeather() { weather_.Start(); }
    void RequestWeather() { weather_.Request(); }
    void ParseWeatherResponse(const std::string& answer) { weather_.ParseResponse(answer); }
    bool GetCountryStations(const std::string& country_code,
                            std::vector<const WeatherStation*>& out) const {
        return weather_.GetCountryStations(country_code, out);
    }
    void FindStationCountry(std::string_view station_code, std::string& country_code) const {
        weather_.FindStationCountry(station_code, country_code);
    }
    void FindStationPlace(std::string_view station_code, std::string& country_name,
                          std::string& place) const override {
        weather_.FindStationPlace(station_code, country_name, place);
    }
    std::map<std::string, std::string> WeatherCountries() const { return weather_.Countries(); }

    // --- State read by the other subsystems ---

    const AddressProfile& OwnAddress() const { return own_address_; }
    const AccountProfile& OwnProfile() const override { return own_profile_; }
    const SessionBlock& Session() const { return session_; }
    const std::string& ProgramFolder() const { return program_folder_; }
    // Where the users' pictures, recordings, voice mail and ring tones are written.
    const std::string& DataFolder() const { return data_folder_; }
    bool IsRestrictiveNat() const { return keep_alive_.IsRestrictive(); }
    uint32_t OwnPresence() const override { return own_presence_; }
    // The service confirmed the user's presence.
    void SetOwnPresence(uint32_t presence) { own_presence_ = presence; }
    // The servers deciphered at sign-in.
    const std::string& RelayServer() const { return relay_server_; }
    const std::string& StunServer() const { return stun_server_; }

    // --- Whiteboard sessions (transfer/whiteboard_table.h) ---

    // key = the key of the session held with that contact (CID, exact); empty when none.
    void FindWBSessionKey(std::string_view cid, std::string& key) override {
        key = whiteboards_.FindKey(cid);
    }
    // Sets the state of the session of the key when there is one; 4 marks it ended.
    void SetWBSessionState(std::string_view key, int32_t state) override {
        whiteboards_.SetState(key, state);
    }
    // Ends the session of the key and tells its peer; nothing when there is none.
    void SendWBReject(std::string_view key) override { whiteboards_.Reject(key); }
    int32_t GetWBSessionState(std::string_view key) override { return whiteboards_.State(key); }
    void SendWBRequest(std::string_view key, const std::string& cid) override {
        whiteboards_.Request(key, cid);
    }
    void SendWBReinvite(std::string_view key) override { whiteboards_.Reinvite(key); }

    // --- File transfers (transfer/file_transfer_desk.h, core/app_core_transfers.cpp) ---

    void PostAcceptFile(const std::string& fid) { transfers_.PostAcceptFile(fid); }
    void PostRejectFile(const std::string& fid) { transfers_.PostRejectFile(fid); }
    void PostCancelFile(const std::string& fid) { transfers_.PostCancelFile(fid); }
    FileTransferProgress GetFileTransferProgress(const std::string& fid) const {
        return transfers_.GetFileTransferProgress(fid);
    }
    bool HasActiveFileTransfer() const { return transfers_.HasActiveFileTransfer(); }
    std::vector<FileTransferEntry> GetFileTransferEntries() const {
        return transfers_.GetFileTransferEntries();
    }
    // No scanner, or its engine could not be loaded.
    bool IsVirusScanUnavailable();
    // Starts the signature updater of the program's folder when that folder holds signatures whose
    // daily file is missing or three days old.
    void UpdateVirusSignatures();
    // Where the program's own virus signatures are kept and updated.
    std::string SignatureFolder() const { return data_folder_ + "/signatures"; }
    // The system's signature folder, read where the program's own holds none.
    std::string SystemSignatureFolder() const;

    // Desktop sharing (deskshare/share_desk.h, core/app_core_desktop_share.cpp).
    void PostDesktopShareStop() override { desktop_share_.PostStop(); }
    void AcceptDesktopShare(int32_t choice) { desktop_share_.Accept(choice); }
    std::string GetDesktopSharePeer() const { return desktop_share_.View().peer; }
    int32_t GetDesktopShareMode() const { return desktop_share_.View().mode; }
    // The running session's key; empty without one.
    std::string DesktopShareKey() const { return desktop_share_.Key(); }

    // --- The video session's signalling (calls/video_desk.h) ---

    // A copy of the video session's record, for the user interface.
    VideoSessionInfo CopyVideoSession() const override { return video_.Copy(); }
    bool PrepareVideoSession(const std::string& cid) override { return video_.Prepare(cid); }
    void RequestVideoSession(const std::string& cid) override { video_.Request(cid); }
    void AcceptVideoSession(const std::string& cid) override { video_.Accept(cid); }
    void StopVideoSession() override { video_.Stop(); }

    // --- Messages of the other IM networks, as chat RTF for the transcript and plain text ---
    // (im/im_text_formats.h)

    static void ConvertPlainText(const std::string& text, std::string& rtf, std::string& plain) {
        PlainTextToChatRtf(text, rtf, plain);
    }
    // False when the MIME header is missing or malformed; the message is then dropped.
    static bool ConvertMsnText(const std::string& text, std::string& rtf, std::string& plain) {
        return MsnTextToChatRtf(text, rtf, plain);
    }
    static void ConvertYahooText(const std::string& text, std::string& rtf, std::string& plain) {
        YahooTextToChatRtf(text, rtf, plain);
    }
    static void ConvertAolHtml(const std::string& text, std::string& rtf, std::string& plain) {
        AolHtmlToChatRtf(text, rtf, plain);
    }
    // The converter of the network type (1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL; AOL text that
    // does not start with "<HTML>" is plain); other types keep the text in both outputs. False
    // when the message is to be dropped.
    static bool ConvertImNetworkText(int32_t network, const std::string& text, std::string& rtf,
                                     std::string& plain) {
        return ImNetworkTextToChatRtf(network, text, rtf, plain);
    }

    // --- Calls between users (calls/call_table.h), called by the call window ---

    // False, with no call left behind, when the call cannot be placed; key receives its key.
    bool CallContact(std::string& key, const std::string& cid) {
        return calls_.CallContact(key, cid);
    }
    void AnswerCall(const std::string& key, bool conference) { calls_.AnswerCall(key, conference); }
    bool HoldCall(const std::string& key) { return calls_.Hold(key); }
    bool ResumeCall(const std::string& key) { return calls_.Resume(key); }
    bool MuteCall(const std::string& key) { return calls_.Mute(key); }
    bool UnmuteCall(const std::string& key) { return calls_.Unmute(key); }
    void RejectCall(const std::string& key) { calls_.Reject(key); }
    void HangUpCall(const std::string& key) { calls_.HangUp(key); }
    // With lock false the caller holds the calls lock.
    int32_t CountConnectedCalls(bool lock) const { return calls_.CountConnected(lock); }
    bool IsInCallWith(const std::string& id) const { return calls_.IsInCallWith(id); }
    std::vector<CallView> CopyCalls() const { return calls_.Calls(); }
    // The audio player records a voicemail (core/app_core_calls.cpp). The call table asks it
    // too.
    bool IsRecordingVoicemail();
    // Recording: false when no call has the key or the engine refuses.
    bool StartCallRecording(bool conference, const std::string& key) {
        return calls_.StartRecording(conference, key);
    }
    void StopCallRecording(bool conference, const std::string& key) {
        calls_.StopRecording(conference, key);
    }
    bool IsCallRecording() const { return calls_.IsRecording(); }
    // --- Calls through the provider agent (calls/provider_calls.cpp), called by the call
    // window (core/app_core_provider_calls.cpp) ---

    // The SIP contact with that CID through its provider account (provider_id); false without
    // such a contact.
    bool CallSipContact(std::string& key, const std::string& cid, const std::string& provider_id);
    // A contact or SIP contact that can be called now; false while hidden.
    bool CanCallParty(const std::string& id);

    // --- The user's own conference (calls/conference_calls.cpp), called by the call window ---

    bool StartConference(const std::vector<std::string>& cids) {
        return calls_.StartConference(cids);
    }
    void EndConference() { calls_.EndConference(); }
    bool HoldsConference() const { return calls_.HoldsConference(); }

    // The contact a logged party is called back at: an own-network contact that can be called,
    // or a SIP contact of a registered provider account; false while hidden and for no such
    // contact (core/app_core_calls.cpp).
    bool ResolveCallLogParty(const std::string& party, std::string& target);
    // The clock of call times and durations; tests set their own.
    void SetCallClock(CallTable::WallClock clock) { calls_.SetClock(std::move(clock)); }

    // --- Voice mail (calls/voicemail_box.h), on the user-interface thread ---

    bool PrepareVoicemailRecording(const std::string& path) {
        return voicemails_.PrepareRecording(path);
    }
    bool StartVoicemailRecording() { return voicemails_.StartRecording(); }
    bool EndVoicemailRecording(bool save) { return voicemails_.EndRecording(save); }
    bool GetVoicemailFilePath(const std::string& id, std::string& path) const {
        return voicemails_.LocalFile(id, path);
    }
    void PostSendVoicemail(const std::string& cid, const std::string& subject,
                           const std::string& record_file) {
        voicemails_.PostSend(cid, subject, record_file);
    }
    void PostGetVoicemail(const std::string& id) { voicemails_.PostGet(id); }
    bool PostDeleteVoicemail(const std::string& id) { return voicemails_.PostDelete(id); }
    void PostForwardVoicemail(const std::string& cid, const std::string& id) {
        voicemails_.PostForward(cid, id);
    }

    // --- Video mail (calls/video_mail_desk.h) ---

    // On the user-interface thread; false and nothing posted without a worker.
    bool QueueVideoMail(const std::set<std::string>& recipients, const std::string& cc,
                        const std::string& subject, const std::string& message,
                        const std::string& file) {
        return video_mail_.Queue(recipients, cc, subject, message, file);
    }

    // --- Operations of other subsystems that sign-in and reset use ---

    void StartImNetworks() { im_networks_.Start(); }
    void StopImNetworks() { im_networks_.Stop(); }
    // The record is the same whether the window was closed already or not.
    void ResetVideoSession(uint8_t /*window_closed*/) override { video_.Reset(); }
    void EndAllCalls() { calls_.EndAll(); }
    void StopVoicemailRecording() { voicemails_.StopRecording(); }
    // Stops and deletes the voice-command engine.
    void DestroyVoiceCommands() { voice_commands_.Destroy(); }
    void ResetWeather() { weather_.Reset(); }
    void ResetSessionBlock() { session_ = SessionBlock{}; }

    // --- The start of a session after an accepted sign-in ---

    // The virus scanner, the per-user settings and folder, and the speech voice.
    void StartAfterSignIn();
    // Writes the ten per-user settings with their defaults where missing and reads them into
    // their slots; makes the received-files folder; hands the connection speed to the media
    // manager.
    void InitUserSettings();
    // What a setting the user never chose starts as: the connection speed is that of the link the
    // own address is on.
    std::string DefaultUserSetting(const UserSetting& setting) const;
    // The provider agent, when NAT detection worked and the account can call telephones.
    void StartProxyUserAgent();
    void StartFirewallTimer();
    void StartStocksTimer() { stock_book_.Start(); }
    void StartRssTimer();
    // Adds the ring tones of the list file to the map; an entry already there stays.
    void LoadRingTones() { sounds_.LoadRingTones(); }
    // Asks for the telephone credit when the account has a telephone account.
    void RequestBalance() override { service_.RequestBalance(); }
    // Queues the automatic sign-in to the other IM networks.
    void PostImAutoSignIn() { im_networks_.PostAutoSignIn(); }

    // The signed-in user's key: HashName of the login; it names the per-user settings and folders.
    void GetUserKeyName(std::string& key) const;
    // The remembered account of another IM network ("IMCY", "IMCM", "IMCG", "IMCA"): the stored
    // value deciphered with the settings key, base64-decoded and split at "|". Both empty when
    // nothing usable is stored.
    void LoadImCredentials(std::string_view code, std::string& name, std::string& password);

    // Calls are refused while set ("IDND").
    bool IsCallBusy() const { return calls_.IsBusy(); }
    void SetCallBusy(bool busy) { calls_.SetBusy(busy); }
    // Made when it is missing.
    std::string ReceivedFilesFolder() const;
    const std::string& RecordedCallsFolder() const { return recorded_calls_folder_; }
    const std::string& VoicemailFolder() const { return voicemail_folder_; }
    std::list<std::string> CallReportIds() const { return calls_.CallReportIds(); }
    std::list<std::string> LastNumbers() const { return calls_.LastNumbers(); }
    // Also the service client's host.
    std::string TelephoneAccount() const { return provider_desk_.TelephoneAccount(); }
    // In the answer's order, {-1, "Other"} last.
    std::vector<std::pair<int32_t, std::string>> SmsProviders() const {
        return provider_desk_.SmsProviders();
    }
    // The two service links of the sign-in answer.
    std::string ServiceLinkU() const { return service_.ServiceLinkU(); }
    std::string ServiceLinkS() const { return service_.ServiceLinkS(); }

    // --- What the top band and the main menu read and start (core/app_core_shell.cpp) ---

    void SetPresence(int32_t presence) override;
    // "0.00" until the service gave a balance; after a failed fetch it says so.
    std::string BalanceText() const override { return service_.BalanceText(); }
    bool HasTelephoneCalling() const override { return !TelephoneAccount().empty(); }
    int32_t MissedCallCount() const override { return calls_.Counters().missed; }
    // Under the contact lock.
    int32_t OfflineMessageCount() override;
    int32_t CountUnheardVoicemails() const override { return voicemails_.CountUnheard(); }
    void LoadWeatherStations(std::string_view text) override { ParseStationList(text); }
    void GetUpgradeOffer(std::string& address, std::string& sha256) const override;
    std::string WebSitePage(std::string_view path) const override;
    std::string IptvAddress() const override { return configuration_.Plain("iptv_address"); }
    // --- Voice commands (calls/voice_commands.h; core/app_core_voice_commands.cpp) ---
    // Start, pause and restart run on the user-interface thread or on the worker.
    void StartVoiceCommands() override { voice_commands_.Start(); }
    void PauseVoiceCommands() override { voice_commands_.Pause(); }
    void RestartVoiceCommands() override { voice_commands_.Restart(); }
    bool IsVoiceProfileTrained() const override { return voice_commands_.IsProfileTrained(); }
    bool AreVoiceCommandsActive() const override { return voice_commands_.IsListening(); }
    void RunVoiceTraining(void* parent) override;
    // A call or a voicemail recording starts or ends: queued for the worker as command 127.
    void PauseVoiceCommandsForCall() { voice_commands_.PostPauseForCall(); }
    void ResumeVoiceCommands() { voice_commands_.PostResume(); }
    // Under the calls lock.
    int32_t GetCallCount() override { return calls_.Count(); }
    bool HasCallInProgress() override { return calls_.HasCallInProgress(); }
    bool CanStartFileTransfer() override { return transfers_.CanStartFileTransfer(); }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        transfers_.SendFileToContacts(path, {cid});
    }
    bool IsDesktopShareActive() override { return desktop_share_.IsActive(); }
    bool CanShareDesktopWith(const std::string& cid) override {
        return desktop_share_.CanShareWith(cid);
    }
    void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) override {
        desktop_share_.Request(cid, type, mode);
    }
    bool IsVideoMailRecorderInstalled() const override { return video_mail_.RecorderInstalled(); }
    void DetachImAccounts() override { im_networks_.DetachAccounts(); }

    // --- Other IM networks (im/im_network_table.h) ---

    // The caller holds the IM-network lock while it uses the slot.
    ImNetworkSlot* GetImNetworkSlot(int32_t type) { return im_networks_.Slot(type); }
    bool SignInImNetwork(int32_t type, const std::string& login, const std::string& password,
                         bool remember) {
        return im_networks_.SignIn(type, login, password, remember);
    }

    // --- Relay routes of contacts ---

    // The relay, punch and port routes the two NAT types need; only for an online contact that
    // is not blocked and is reached on its public path. port -1: no port route.
    void AddRelayRoutes(const ContactRecord& contact, int32_t port);
    void RemoveRelayRoutes(const std::string& login);

    // The text between the first "<NatIP>" and the first "</NatIP>" of the answer, which must be
    // a well-formed document; nat_ip is written only on success.
    static bool ParsePublicIpResponse(const std::string& answer, std::string& nat_ip) {
        return torvex::ParsePublicIpResponse(answer, nat_ip);
    }

    // --- Peer messages (presence/peer_inbox.h, presence/chat_desk.h) ---

    // Sends one queued peer message when its contact, as it is now, may and can be reached.
    void OnSendPeerMessage(PeerMessageCommand& command) { chat_.OnSendPeerMessage(command); }
    // The checks and the send of OnSendPeerMessage, for writers on the worker that hold a copy
    // of the contact already.
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
        chat_.SendPeerMessageTo(contact, body);
    }
    // Queues one document for the contact with that CID; nothing without a worker.
    virtual void QueuePeerMessage(const std::string& cid, std::string body) {
        chat_.QueuePeerMessage(cid, std::move(body));
    }
    // PEER_PATH_PRIVATE when the contact shows the same public address as the user.
    int32_t ChoosePeerPath(const ContactRecord& contact) const;

    // --- Custom pictures (presence/picture_desk.h) ---

    // Each posts its command; nothing without a worker. The picture file is deleted once read.
    void UploadPicture(const std::string& path) { pictures_.UploadPicture(path); }
    void DeletePicture() { pictures_.DeletePicture(); }
    // The answers; each true on success. data is the picture text as it was uploaded.
    bool OnUploadPictureReply(const std::string& answer, const std::string& data) {
        return pictures_.OnUploadPictureReply(answer, data);
    }
    bool OnDeletePictureReply(const std::string& answer) {
        return pictures_.OnDeletePictureReply(answer);
    }
    bool OnGetPicturesReply(const std::string& answer) {
        return pictures_.OnGetPicturesReply(answer);
    }

    // The chat windows' writers; each sends nothing without a worker.
    void SendIM(const std::string& cid, const std::string& line, int32_t sound_id) {
        chat_.SendIM(cid, line, sound_id);
    }
    void CreateMultiIMSession(std::string& key, std::string& participants_key,
                              const std::vector<std::string>& cids,
                              std::vector<std::string>& aids) override {
        chat_.CreateMultiIMSession(key, participants_key, cids, aids);
    }
    void SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                           const std::vector<std::string>& aids) override {
        chat_.SendMultiIMInvite(key, participants_key, aids);
    }
    bool LookUpContactByCid(std::string_view cid, std::string& found_cid,
                            std::string& found_login) override {
        return chat_.LookUpContactByCid(cid, found_cid, found_login);
    }
    bool LookUpContactByLogin(std::string_view login, std::string& found_cid,
                              std::string& found_login) override {
        return chat_.LookUpContactByLogin(login, found_cid, found_login);
    }
    void SendMultiIMStatus(const std::string& key, const std::string& participant_id, int32_t state,
                           const std::string& target_aid) {
        chat_.SendMultiIMStatus(key, participant_id, state, target_aid);
    }
    void SendMultiIMEnd(const std::string& key, const std::string& target_aid) {
        chat_.SendMultiIMEnd(key, target_aid);
    }
    void SendMultiIMDataFrom(const std::string& key, const std::string& cid,
                             const std::string& writer_aid, const std::string& line,
                             int32_t sound_id) {
        chat_.SendMultiIMDataFrom(key, cid, writer_aid, line, sound_id);
    }
    // The spelling object the chat windows hand their spelling dialog; null when none opened.
    SpellChecker* GetSpellChecker() { return spell_checker_.get(); }

    // --- Presence notifications between users (presence/peer_notifier.h) ---
    //
    // The posters copy the own facts into one notification and queue it; none posts without a
    // worker, and those that would show a hidden user (sign-in, blocking) post nothing
    // while the user is hidden. Callable on any thread but the ones that take the contact lock
    // say so.

    // To every online contact that is not blocked.
    virtual void NotifyPeersOfSignIn(int32_t presence) { notifier_.NotifyPeersOfSignIn(presence); }
    // Presence 0 to the reachable contacts, then the sign-out request.
    void NotifyPeersSignOut() { notifier_.NotifyPeersSignOut(); }
    // The own presence, hidden announced as offline, to the reachable contacts.
    virtual void NotifyPeersPresence() { notifier_.NotifyPeersPresence(); }
    // Blocking announces presence 0 to the contact, unblocking a sign-in; locks.
    virtual void NotifyPeerSignIn(const std::string& cid, uint8_t blocked) {
        notifier_.NotifyPeerSignIn(cid, blocked);
    }
    virtual void NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> deleted) {
        notifier_.NotifyPeerContactDeleted(std::move(deleted));
    }
    // To the online, reachable, unblocked contact with that AID; locks.
    void NotifyPeerVoicemail(const std::string& aid, const std::string& vmid,
                             const std::string& time, const std::string& subject) {
        notifier_.NotifyPeerVoicemail(aid, vmid, time, subject);
    }

    // The voice-mail notices, newest first; locks.
    std::vector<VoicemailEntry> CopyVoicemails() { return voicemails_.Copy(); }

    // What the notifications need of other subsystems: the call party's new name (calls),
    // ending desktop sharing.
    virtual void RenameCallParty(const std::string& name, const std::string& cid) {
        calls_.RenameParty(name, cid);
    }
    virtual void StopDesktopShareWithPeer(const std::string& cid) {
        desktop_share_.StopWithPeer(cid);
    }
    // Queues the service's sign-out with the session id; nothing without a worker.
    virtual void PostSignOutRequest();

    // The call code's answers to a peer's call messages (calls/call_table.h), on the worker
    // inside OnIncomingMessage; sender_cid is the sending contact's, and a message acts only on
    // a call with that peer. media is "IP:port:codec digit", empty for a codec other than iLBC
    // (0) and IPCMWB (1).
    virtual void OnCallInvite(const std::string& sender_cid, const std::string& who,
                              const std::string& key, const std::string& media,
                              const std::string& payload) {
        calls_.OnInvite(sender_cid, who, key, media, payload);
    }
    virtual void OnCallAnswered(const std::string& sender_cid, const std::string& key,
                                const std::string& media) {
        calls_.OnAnswered(sender_cid, key, media);
    }
    virtual void OnPeerCallRejected(const std::string& sender_cid, const std::string& key) {
        calls_.OnRejected(sender_cid, key);
    }
    virtual void OnPeerCallEnded(const std::string& sender_cid, const std::string& key) {
        calls_.OnEnded(sender_cid, key);
    }
    // Plays a sound-bank entry once (the id a peer message names).
    virtual void PlaySoundEntry(int32_t sound_id);
    // --- Peer reachability and relay helpers (core/app_core_peer_state.cpp) ---

    // A hole punch from the SIP port when the two NAT types need one.
    void PunchToContact(const ContactRecord& contact);
    // Queues NotifyPC with the own network facts when the contact needs them; nothing without a
    // worker or for an unknown CID.
    virtual void NotifyContactOfSelf(const std::string& cid);
    // The local ports of the calls' media-relay endpoints, which the keep-alive keeps open. Any
    // thread. Removing takes away the first equal pair only.
    void AddMediaRelayPort(const std::string& host, uint32_t port) {
        calls_.AddMediaRelayPort(host, port);
    }
    void RemoveMediaRelayPort(const std::string& host, uint32_t port) {
        calls_.RemoveMediaRelayPort(host, port);
    }
    std::vector<std::pair<std::string, int32_t>> MediaRelayPorts() const {
        return calls_.MediaRelayPorts();
    }
    bool HasSpeech() const { return voice_commands_.HasSpeech(); }
    // Speaks asynchronously; false without a voice. Virtual so that a test can hear it.
    virtual bool Speak(const std::string& text) { return voice_commands_.Speak(text); }
    void PostSpeak(const std::string& text) { voice_commands_.PostSpeak(text); }

    // Queues CMD_END_FILE_TRANSFERS for that contact's AID (empty: every contact); nothing
    // without a worker.
    virtual void CancelFileTransfersWith(const std::string& contact);

    // --- Sounds and ring tones (services/sound_bank.h) ---

    bool LoadSound(uint32_t id, std::vector<uint8_t> data) {
        return sounds_.LoadSound(id, std::move(data));
    }
    void LoadSoundBank() { sounds_.LoadSoundBank(); }
    virtual void PlayContactOnlineSound() { sounds_.PlayContactOnlineSound(); }
    void PlayImSound() { sounds_.PlayImSound(); }
    void PlayContactRingTone(const std::string& login) { sounds_.PlayContactRingTone(login); }
    void PlayRingBack() { sounds_.PlayRingBack(); }
    void PlayRing() { sounds_.PlayRing(); }
    std::string GetRingTone(const std::string& login) { return sounds_.GetRingTone(login); }
    virtual bool SetRingTone(const std::string& login, const std::string& file) {
        return sounds_.SetRingTone(login, file);
    }
    // The signed-in user's ring-tone list file (core/app_core_sounds.cpp); also the sound bank's
    // host.
    std::string RingToneListFile() const;
    bool PlayMediaFile(const std::string& path, bool loop) {
        return sounds_.PlayMediaFile(path, loop);
    }
    bool IsMediaFilePlaying() { return sounds_.IsMediaFilePlaying(); }
    bool PlayVoicemailFile(const std::string& path, bool loop) {
        return sounds_.PlayVoicemailFile(path, loop);
    }
    bool IsVoicemailPlaying() { return sounds_.IsVoicemailPlaying(); }

    // --- Provider accounts, provider contacts and SMS (service/provider_desk.h) ---
    //
    // Their answers are read by core/provider_answers.h.

    bool AddProviderAccount(const std::string& provider_id, const std::string& user_name,
                            const std::string& password, bool register_flag) {
        return provider_desk_.AddProviderAccount(provider_id, user_name, password, register_flag);
    }
    bool ModifyProviderAccount(const std::string& account_id, const std::string& user_name,
                               const std::string& password, bool register_flag) {
        return provider_desk_.ModifyProviderAccount(account_id, user_name, password, register_flag);
    }
    bool SetSmsSettings(bool allow, int32_t provider_id, const std::string& cell_number,
                        const std::string& other_provider) {
        return provider_desk_.SetSmsSettings(allow, provider_id, cell_number, other_provider);
    }
    bool SendSms(const std::string& contact_id, const std::string& message) {
        return provider_desk_.SendSms(contact_id, message);
    }
    SmsSettings CopySmsSettings() { return provider_desk_.CopySmsSettings(); }

    // Ends every call with that contact (the calls' code).
    void EndCallsWithContact(const std::string& contact_id) { calls_.EndWithContact(contact_id); }

    AddressProfile ProviderAddress() const { return provider_desk_.ProviderAddress(); }
    // --- RSS feeds (services/feed_desk.h) ---

    FeedsReader ReadFeeds() const { return feeds_.Read(); }
    bool HasFeedUrl(std::string_view url) { return feeds_.HasFeedUrl(url); }
    void FetchNextFeed() { feeds_.FetchNext(); }
    void QueueSignInFeeds(const std::vector<PendingFeed>& feeds) { feeds_.QueueSignInFeeds(feeds); }
    void PreviewFeed(const std::string& url) { feeds_.PreviewFeed(url); }
    void DeleteFeed(const std::string& feed_id) { feeds_.DeleteFeed(feed_id); }
    void ParseNewFeed(const std::string& answer, const std::string& entered_url) {
        feeds_.ParseNewFeed(answer, entered_url);
    }
    void ParseFetchedFeed(const std::string& answer, const std::string& url) {
        feeds_.ParseFetchedFeed(answer, url);
    }
    bool ParseAddFeedResponse(const std::string& answer, const std::string& feed_text) {
        return feeds_.ParseAddFeedResponse(answer, feed_text);
    }
    bool ParseDeleteFeedResponse(const std::string& answer) {
        return feeds_.ParseDeleteFeedResponse(answer);
    }
    void OnFeedRefreshed(const std::string& feed_id, const std::string& url,
                         const std::string& answer) {
        feeds_.OnFeedRefreshed(feed_id, url, answer);
    }

    // --- Further lists of the sign-in answer (core/answers/sign_in_lists.cpp) ---

    // One top-level element of the sign-in answer that names a further list; false for a name
    // it does not read. Under the contact lock, on the worker. The AIDs of the contacts whose
    // picture files are missing are added to missing_pictures.
    bool ReadSignInList(std::string_view name, const AnswerNode& element,
                        std::vector<std::string>& missing_pictures);
    // The "OM" and "VM" elements, which the sign-in answer and the contact-list refresh both
    // carry.
    static std::unique_ptr<OfflineMessage> ReadOfflineMessage(const AnswerNode& element);
    static std::unique_ptr<VoicemailEntry> ReadVoicemailEntry(const AnswerNode& element);
    // A "CA" element: each counter it names takes its value, the others stay.
    void ReadCallCounters(const AnswerNode& element) { calls_.ReadCallCounters(element); }
    // What the sign-in answer collected for after its parse: queued when it was read, dropped
    // when it failed.
    void HandOverSignInLists(bool ok, const std::vector<std::string>& missing_pictures);

    // Stores of the session that these lists and the answers below fill. Each locks.
    void SaveCustomPicture(const std::string& picture_id, const std::string& data);
    // The server parameters the service gives for another IM network.
    void SetImNetworkLogin(int32_t type, const std::string& text) {
        im_networks_.SetServerParameters(type, text);
    }
    std::string ImNetworkServerParameters(int32_t type) {
        return im_networks_.ServerParameters(type);
    }

    // --- Answers of offline messages (core/answers/message_answers.cpp), voicemail
    // (calls/voicemail_box.h) and call logs (calls/call_table.h) ---

    static bool ParseOfflineMessageResponse(const std::string& answer);
    // all: the request deleted every message of the account, so an answer without refusal
    // empties the list.
    bool ParseDeleteOfflineMessageResponse(const std::string& answer, bool all = false);
    bool ParseSendVoicemailResponse(const std::string& answer) {
        return voicemails_.ParseSendVoicemailResponse(answer);
    }
    bool ParseForwardVoicemailResponse(const std::string& answer) {
        return voicemails_.ParseSendVoicemailResponse(answer);
    }
    // result_code becomes 900 when the answer carries no voice-mail data.
    bool ParseGetVoicemailResponse(const std::string& answer, int32_t& result_code) {
        return voicemails_.ParseGetVoicemailResponse(answer, result_code);
    }
    bool ParseDeleteVoicemailResponse(const std::string& answer) {
        return voicemails_.ParseDeleteVoicemailResponse(answer);
    }
    bool ParseAddCallLogResponse(const std::string& answer) {
        return calls_.ParseAddCallLogResponse(answer);
    }
    bool ParseCallLogsResponse(const std::string& answer) {
        return calls_.ParseCallLogsResponse(answer);
    }
    bool ParseDeleteCallLogResponse(const std::string& answer) {
        return calls_.ParseDeleteCallLogResponse(answer);
    }
    bool ParseDeleteCallLogsResponse(const std::string& answer) {
        return calls_.ParseDeleteCallLogsResponse(answer);
    }

    // The voice mail's file: the MD5 of the upper-case id, ".ogg", in the voicemail folder.
    std::string VoicemailFile(const std::string& id) const { return voicemails_.FileOf(id); }

    // --- Answers of address book, portfolios, stations and video mail
    // (core/answers/content_answers.cpp) ---

    bool ParseAddAddressEntryResponse(const std::string& answer);
    bool ParseModifyAddressEntryResponse(const std::string& answer);
    bool ParseDeleteAddressEntryResponse(const std::string& answer);
    // deletion becomes 1 when the answer confirmed a deletion, which reports on its own.
    bool ParsePortfolioResponse(const std::string& answer, int32_t& deletion);
    bool ParseStationListResponse(const std::string& answer);
    static bool ParseVideomailResponse(const std::string& answer);

    // The address book (services/address_book.h): Insert keeps an entry already stored under
    // the id, Replace takes the new one; both link the entry to the contact it names.
    void InsertAddressEntry(std::unique_ptr<AddressBookEntry> entry) {
        address_book_.Insert(std::move(entry));
    }
    void ReplaceAddressEntry(std::unique_ptr<AddressBookEntry> entry) {
        address_book_.Replace(std::move(entry));
    }
    void DeleteAddressEntry(const std::string& id) { address_book_.Delete(id); }

    // --- Address book, e-mail and portfolios (services/address_book.h, services/mail_desk.h,
    // services/stock_book.h; commands in core/app_core_content.cpp) ---

    std::vector<AddressBookEntry> AddressEntries() const { return address_book_.Entries(); }
    bool RequestAddAddressEntry(const AddressBookEntry& entry) {
        return address_book_.RequestAdd(entry);
    }
    bool RequestModifyAddressEntry(const AddressBookEntry& entry) {
        return address_book_.RequestModify(entry);
    }
    bool RequestDeleteAddressEntry(const std::string& id) {
        return address_book_.RequestDelete(id);
    }

    bool RequestSendEmail(const std::set<std::string>& to, const std::set<std::string>& cc,
                          const std::string& subject, const std::string& message) {
        return address_book_.Mail().RequestSend(to, cc, subject, message);
    }

    std::string GetPortfolioSymbols(const std::string& name) { return stock_book_.Symbols(name); }
    std::vector<PortfolioView> CopyPortfolios() { return stock_book_.Portfolios(); }
    bool RequestCreatePortfolio(const std::string& name, const std::string& stocks) {
        return stock_book_.RequestCreate(name, stocks);
    }
    bool RequestChangePortfolio(const std::string& name, const std::string& stocks) {
        return stock_book_.RequestChange(name, stocks);
    }
    bool RequestDeletePortfolio(const std::string& name) { return stock_book_.RequestDelete(name); }
    std::string BuildQuoteSymbols() { return stock_book_.QuoteSymbols(); }
    void ParseStockQuotes(const std::string& answer) { stock_book_.ParseQuotes(answer); }
    // --- Account and contact operations (service/service_client.h) ---
    //
    // The posters run on the caller's thread and queue a command for the worker; each does
    // nothing without a worker. The builders send the operation's form on the worker.

    // Stops the timers, detaches the SIP agents, drops the transfers, and queues the service's
    // sign-out, behind the peers' sign-out notice unless the user is hidden. The answer is not
    // read: the reset follows and (true, 0, 2) is reported.
    void SignOut();
    void AddContact(const std::string& contact_id) { service_.AddContact(contact_id); }
    void AcceptContactRequest(const std::string& rid) { service_.AcceptContactRequest(rid); }
    void RejectContactRequest(const std::string& rid) { service_.RejectContactRequest(rid); }
    void CancelContactRequest(const std::string& rid) { service_.CancelContactRequest(rid); }
    void AddGroup(const std::string& name) { service_.AddGroup(name); }
    void RenameGroup(const std::string& current_name, const std::string& new_name) {
        service_.RenameGroup(current_name, new_name);
    }
    void DeleteGroup(const std::string& gid) { service_.DeleteGroup(gid); }
    void MoveContactToGroup(const std::string& cid, const std::string& gid) {
        service_.MoveContactToGroup(cid, gid);
    }
    void BlockContact(const std::string& cid) { service_.BlockContact(cid); }
    void UnblockContact(const std::string& cid) { service_.UnblockContact(cid); }
    void DeleteContact(const std::string& cid) { service_.DeleteContact(cid); }
    // Called on the worker by the notification handler when a peer announces itself.
    virtual void RequestContactDetails(const std::string& login) {
        service_.RequestContactDetails(login);
    }
    void ReportUsageMinutes(int32_t minutes) { service_.ReportUsageMinutes(minutes); }
    // The telephone credit as the user interface shows it; empty before the first answer.
    std::string CopyBalance() const { return service_.CopyBalance(); }

    void SendSignOutRequest(SignOutCommand& command) { service_.SendSignOutRequest(command); }
    void SendPresenceRequest(SetPresenceCommand& command) { service_.SendPresenceRequest(command); }
    void SendAddContactRequest(ContactRequestCommand& command) {
        service_.SendAddContactRequest(command);
    }
    void SendCancelContactRequest(ContactRequestCommand& command) {
        service_.SendCancelContactRequest(command);
    }
    void SendRenameGroupRequest(GroupCommand& command) { service_.SendRenameGroupRequest(command); }
    void SendDeleteGroupRequest(GroupCommand& command) { service_.SendDeleteGroupRequest(command); }
    void SendBlockContactRequest(ContactCommand& command) {
        service_.SendBlockContactRequest(command);
    }
    void SendDeleteContactRequest(ContactCommand& command) {
        service_.SendDeleteContactRequest(command);
    }

    // --- The answers of the presence, the list and the requests (core/answers/contact_answers.cpp;
    // those of single contacts and groups are presence/contact_answers.h's) ---
    //
    // Each returns false for a broken answer, one without a root, or a refusal ("err"); what
    // came before a refusal has taken effect. They change the store under the contact lock.

    // presence comes in as 0 and carries the presence read back.
    bool ParsePresenceResponse(const std::string& answer, int32_t& presence);
    bool ParseContactListResponse(const std::string& answer, int32_t& presence);
    // code is always 0.
    bool ParseAddContactResponse(const std::string& answer, int32_t& code);

    // The picture file of a picture id from the service; empty for an id that is not a short
    // run of digits, which never becomes a file name.
    std::string ContactPicturePath(std::string_view pid) const;

    // --- What the contact answers ask of the neighbouring subsystems ---

    // Posts CMD_GET_PICTURES for the contacts whose picture file is missing; nothing without a
    // worker.
    virtual void RequestCustomPictures(const std::vector<std::string>& aids);
    // The desktop share (deskshare/share_desk.h).
    virtual void AbortDesktopShare() { desktop_share_.Abort(); }
    // The address book (services/address_book.h): the first entry linked to the contact loses its
    // link; true when there was one.
    virtual bool UnlinkAddressEntries(const std::string& cid) {
        return address_book_.UnlinkContact(cid);
    }

private:
    // Tests set up what the service's answers would fill.
    friend class test::AppCoreProbe;

    static void DispatchToCore(void* context, std::unique_ptr<CoreCommand> command);
    // Fills the command table from the subsystems and the hub's own handlers
    // (core/command_dispatch.cpp).
    void RegisterCommands();
    void RegisterAnswerReaders();
    // Adds the work of the hub's own named timers: the keep-alive tick, the network check, the
    // provider agent's pinholes and its re-registration (core/app_core_timers.cpp).
    void AddSessionTimerWork();

    // Steps of the sign-in answer (core/answers/sign_in_answer.cpp).
    bool ReadSignInAnswer(const std::string& answer, int32_t& result_code,
                          std::vector<std::string>& missing_pictures);
    void ReadProfile(const AnswerNode& element);
    void ReadPstnSettings(const AnswerNode& element);
    void ReadSignInContact(const AnswerNode& element);
    void ReadShownOffline(const AnswerNode& element);
    // After an accepted sign-in answer, before its report.
    void RunSignInFollowUp();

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
    void StartAudioPlayer();

    void WaitForLingeringWorkers();

    // Steps of Reset.
    void ClearSessionMaps();
    void StopAudioPlayer();
    void StopProxyUserAgent();
    void StopPeerUserAgent();
    void EmptyContactStore();

    CoreEnvironment& environment_;

    // Declared first so that it outlives everything that takes it.
    EventOutlet events_;
    // The contact store and the contact lock.
    ContactBook contacts_;

    // Start-up values.
    std::string version_;
    std::string registry_root_;
    std::string temp_folder_;
    std::string program_folder_;
    std::string data_folder_;
    ConfigurationTexts configuration_;
    Settings settings_;
    uint32_t grammar_resource_id_ = 0;
    ResultCallback result_callback_;  // guarded by the result lock
    mutable std::mutex result_callback_lock_;

    // The user and the session.
    AccountProfile own_profile_;
    AddressProfile own_address_;
    uint32_t own_presence_ = 0;
    SessionBlock session_;
    std::string relay_server_;
    std::string stun_server_;
    std::string recorded_calls_folder_;
    std::string voicemail_folder_;

    // The worker and the copies of what it was given.
    std::unique_ptr<CommandWorker> worker_;
    // Stopped workers whose handler had not returned in time.
    std::vector<std::unique_ptr<CommandWorker>> lingering_workers_;
    void* dispatcher_context_ = nullptr;
    CommandWorker::Dispatcher dispatcher_function_ = nullptr;

    // The web requests: made with the core and open while a session is, so that no thread that
    // starts a request ever meets a registry that has gone. The subsystems' hosts start theirs
    // through it.
    HttpRequestRegistry requests_;

    // The subsystems, each with its own state and lock, and each owning the host the constructor
    // made for it.
    WeatherDesk weather_;
    PeerNotifier notifier_;
    ChatDesk chat_;
    PictureDesk pictures_;
    PeerInbox inbox_;
    CallTable calls_;
    VoicemailBox voicemails_;
    VideoDesk video_;
    VideoMailDesk video_mail_;
    ImNetworkTable im_networks_;
    WhiteboardTable whiteboards_;
    ShareDesk desktop_share_;
    ServiceClient service_;
    ProviderDesk provider_desk_;
    RadioDesk radio_;
    SoundBank sounds_;
    StockBook stock_book_;
    FeedDesk feeds_;
    AddressBook address_book_;
    FileTransferDesk transfers_;
    VoiceCommands voice_commands_;
    // The answers that change single contacts and groups.
    ContactAnswers contact_answers_;
    // The NAT keep-alive tick and the NAT type it keeps the SIP port open for.
    NatKeepAlive keep_alive_;
    // The provider agent's reports, which the contact book and the call table share, and the
    // service's answers about the provider accounts and their contacts.
    ProviderLines provider_lines_{contacts_,         calls_,        session_, events_,
                                  proxy_user_agent_, provider_desk_};

    // The work of each named timer, added by the object above that owns it.
    TimerWorkTable timer_work_;
    // The handler of every command the worker runs, each bound to the object above that owns it.
    CommandTable commands_{ProgramCommandRows()};

    // Engines of a session.
    std::unique_ptr<PortTable> port_table_;
    // Other threads reach the adapter, the timer service and the media manager while the worker
    // may be using them or resetting the session: the user-interface thread stops the network
    // check (KillNetDetectTimer) and saves the connection speed, a subsystem arms its timer. Each
    // holds this lock around them, and the reset takes them away under it.
    std::mutex session_engines_lock_;
    std::unique_ptr<AdapterInfo> adapter_info_;  // kept only for a wired adapter
    std::unique_ptr<TimerService> timer_service_;
    std::unique_ptr<MediaManager> media_manager_;
    std::unique_ptr<PeerUserAgent> peer_user_agent_;
    std::unique_ptr<ProxyUserAgent> proxy_user_agent_;
    std::unique_ptr<SpellChecker> spell_checker_;
    std::unique_ptr<VirusScanManager> virus_scanner_;
};

}  // namespace torvex
