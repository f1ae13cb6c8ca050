#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/call_documents.h"
#include "calls/call_record.h"
#include "calls/call_state.h"
#include "foundation/address_profile.h"
#include "foundation/q_lock.h"
#include "foundation/settings.h"
#include "presence/announced_port.h"
#include "service/subsystem_host.h"
#include "service/web_operations.h"

namespace torvex {

class CommandTable;
class AnswerNode;
class AudioPlayer;
class AddCallLogCommand;
class CallLogCommand;
class MediaManager;
class PortTable;

namespace test {
class AppCoreProbe;
}

// How many calls of each type the call log holds.
struct CallCounters {
    int32_t outgoing = 0;
    int32_t incoming = 0;
    int32_t missed = 0;
};

// What the user interface and the tests may read of one call.
struct CallView {
    std::string key;
    std::string peer_id;
    CallState state = CALL_STATE_PENDING;
    uint8_t incoming = 0;
    uint8_t muted = 0;
    uint8_t mapped = 0;
    uint8_t relayed = 0;
    int32_t relay_mode = -1;  // 1 relay, 0 direct, -1 no relay endpoint
    CallMedia media;
    std::string recording_file;
};

// The calls of a session: the calls in progress with their media, the call log the service keeps
// with its counters, the flags the call code reads, the numbers the user dialled, the ids under
// which calls are reported, and the local ports of the calls' media-relay endpoints, which the
// keep-alive keeps open.
//
// Lock order: the calls lock guards the calls, the flags, the numbers, the ids and the ports; the
// call log and its counters have a lock of their own. Callers may hold the contact lock when they
// call in (blocking, deleting and renaming contacts end or rename calls under it), so the table
// never takes the contact lock inside the calls lock: it copies what it needs of a contact before.
// Inside the calls lock it takes the command queue's lock (queueing peer messages and requests)
// and the event-sink lock (handing over events), in that order, and the voice engine's.
class CallTable {
public:
    // What the table needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The session's media manager; null before sign-in and after the reset.
        virtual MediaManager* Media() const = 0;
        // A per-user setting (the connection speed).
        virtual std::string Setting(SettingSlot slot) const = 0;
        // Copies of a contact, null when there is none: by CID exactly, by login in any case.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;
        virtual std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) = 0;
        // PEER_PATH_PRIVATE when the contact shows the user's public address.
        virtual int32_t ChoosePeerPath(const ContactRecord& contact) const = 0;
        // The session's ports; null before sign-in.
        virtual PortTable* Ports() = 0;
        // The public mapping of a local port, asked of the STUN server; nothing when the server
        // cannot be used.
        virtual std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                                           int32_t local_port) = 0;
        // A media-relay endpoint in that mode, made with the first relay server name and the
        // relay key; the relay host (the second name) for relay mode.
        virtual std::unique_ptr<MediaRelayEndpoint> MakeMediaRelay(uint8_t mode) = 0;
        virtual std::string MediaRelayHost() const = 0;
        // Queues a peer message for the contact with that CID; false without a worker.
        virtual bool QueueCallMessage(const std::string& cid, std::string body) = 0;
        // Starts one request of the service's own operations; false when it cannot start.
        virtual bool StartCallLogRequest(WebRequestType type, std::string body) = 0;
        virtual void ReportUsageMinutes(int32_t minutes) = 0;
        // Ring-back and the caller's ring tone, looped, and their end.
        virtual void PlayRingBack() = 0;
        virtual void PlayContactRingTone(const std::string& login) = 0;
        virtual void StopCallAlerts() = 0;
        // The audio player; null while none runs.
        virtual AudioPlayer* Player() = 0;
        // The audio player records a voice mail.
        virtual bool IsRecordingVoicemail() = 0;
        virtual void ResumeVoiceCommands() = 0;
        // The signed-in user's recordings folder, ending in "/".
        virtual std::string RecordingsFolder() const = 0;

        // The provider agent's side of telephone and SIP-contact calls. The user's address
        // facts towards the provider's SIP port.
        virtual AddressProfile ProviderAddress() const = 0;
        // Calls the dial text through the agent's account with our media at the public port;
        // false, and no call, without an agent or when it refuses.
        virtual bool PlaceProviderCall(const std::string& account, int32_t media_port,
                                       const std::string& dial, std::string& call_id) = 0;
        virtual void AnswerProviderCall(const std::string& call_id, int32_t media_port) = 0;
        // The user declines a ringing call from the provider.
        virtual void DeclineProviderCall(const std::string& call_id) = 0;
        // Ends a call of the account whatever its state: BYE, CANCEL or a refusal.
        virtual void EndProviderCall(const std::string& account, const std::string& call_id) = 0;
        // The call-waiting ring.
        virtual void PlayRing() = 0;
    };

    // The wall clock the call times and durations are read from; tests set one of their own.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // The domain after the login in a call report's Target.
    static constexpr const char* kReportDomain = "@calls.torvex.net";
    static constexpr uint32_t kCallLimit = 2;
    static constexpr int32_t kRelayMediaPort = 4400;

    explicit CallTable(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    CallTable(const CallTable&) = delete;
    CallTable& operator=(const CallTable&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // The start of a session: the numbers the last one dialled are forgotten; the sign-in answer
    // brings the kept ones.
    void Start();
    // Forgets the busy flag, the recording flag, the conference, the numbers, the report ids, the
    // media-relay ports, the call log and its counters. The calls themselves end with EndAll,
    // after the media manager is down.
    void Reset();
    void SetClock(WallClock clock);

    // The calls lock, which the design names; the table takes it for each of its own calls.
    qLock& Lock() { return lock_; }

    // --- The calls in progress (calls/call_table.cpp) ---

    // Calls in the table, held ones too.
    int32_t Count() const;
    // With lock false the caller holds the calls lock.
    int32_t CountConnected(bool lock) const;
    // A call is connected.
    bool HasCallInProgress() const;
    // A call with that peer: the contact's CID, or the peer id of a call without contact; any
    // case.
    bool IsInCallWith(const std::string& id) const;
    std::vector<CallView> Calls() const;
    // Keeps the last ten distinct numbers, oldest first.
    void RememberDialledNumber(const std::string& number);
    // The party the user called last, a contact's CID or a number, for redialling; empty at
    // first and after the reset.
    void SetLastCalled(const std::string& target);
    std::string LastCalled() const;

    // --- Placing, answering and the peer's answers (calls/call_control.cpp) ---

    // Places a call to the contact with that CID; key receives the new call's key. False, with
    // no call left behind, when the limit is reached, the contact cannot be called, the media
    // cannot be set up or no worker runs.
    bool CallContact(std::string& key, const std::string& cid);
    // The user answers the ringing call of the key.
    void AnswerCall(const std::string& key, bool conference);
    // A peer's call messages, on the worker. sender_cid is the CID of the contact who sent the
    // document; a message acts only on a call with that peer. media is "IP:port:codec digit".
    void OnInvite(const std::string& sender_cid, const std::string& who, const std::string& key,
                  const std::string& media, const std::string& payload);
    void OnAnswered(const std::string& sender_cid, const std::string& key,
                    const std::string& media);

    // --- Calls through the provider agent (calls/provider_calls.cpp) ---

    // Places a call through the provider account: to the number (telephone, which the table
    // remembers) or to a SIP contact's address. False, with no call left behind, at the limit,
    // when the media port has no public mapping or when the agent refuses.
    bool CallPstnNumber(std::string& key, const std::string& number);
    bool CallSipContact(std::string& key, const ProviderParty& party);
    // A call from the provider on the caller's account rings; declined (and logged as missed)
    // while the user cannot take it.
    void OnProviderCallIn(const std::string& call_id, const ProviderParty& caller,
                          const std::string& offer);
    // The far end's answer (first 200), a further 200, early media, and the call's end (failed,
    // ended by the far end, or its account's registration lost: end_report).
    void OnProviderAnswered(const std::string& call_id, const std::string& sdp);
    void OnProviderConfirmed(const std::string& call_id);
    void OnProviderEarlyMedia(const std::string& call_id, const std::string& sdp);
    void OnProviderCallEnded(const std::string& call_id);
    // The service's own account failed to register: its first telephone call ends.
    void OnProviderRegistrationLost();
    // One telephone event into the call of the key; nothing for an unknown key.
    void SendDtmf(const std::string& key, char key_char);

    // --- The user's own conference (calls/conference_calls.cpp) ---

    // A conference has at most this many legs: the contacts the picker lets the user choose.
    static constexpr size_t kConferenceLegLimit = 3;

    // Invites each contact of the list (in order) to a new conference: one leg each, mixed by
    // the voice engine, all with one fresh key. Contacts that are missing, offline or blocked are
    // skipped, as are those beyond the leg limit. False, and no conference, when one exists
    // already or no invitation went out.
    bool StartConference(const std::vector<std::string>& cids);
    // Ends every leg, each logged as an ended call, and the conference.
    void EndConference();
    bool HoldsConference() const;
    // The keys of the conference's legs, in the order they were invited.
    std::vector<std::string> ConferenceLegs() const;

    // --- Hold, mute and the ends of calls (calls/call_ending.cpp) ---

    // True when the call was in the state the change needs and the change was made. The peer
    // of a call between users is told of a hold and of its end.
    bool Hold(const std::string& key);
    bool Resume(const std::string& key);
    bool Mute(const std::string& key) { return SetMuted(key, true); }
    bool Unmute(const std::string& key) { return SetMuted(key, false); }
    // The user refuses a ringing call, or hangs up.
    void Reject(const std::string& key);
    void HangUp(const std::string& key);
    void OnRejected(const std::string& sender_cid, const std::string& key);
    void OnEnded(const std::string& sender_cid, const std::string& key);
    // The peer holds the connected call of the key, or takes it back: the user interface is told
    // (CEV_CALL_HELD_BY_PEER, CEV_CALL_RESUMED_BY_PEER). Worker thread.
    void OnPeerHolds(const std::string& sender_cid, const std::string& key, bool held);
    // Ends every call but outgoing telephone calls and kept ones, telling the peers only.
    void EndAll();
    // Ends the first call with that peer id (exact).
    void EndWithContact(const std::string& cid);
    // The contact with that CID is now called name.
    void RenameParty(const std::string& name, const std::string& cid);

    // --- Recording (calls/call_recording.cpp) ---

    // Records the call of the key, or with conference set the conference's mix (the key then
    // unused), into the recordings folder; false when there is no such call or conference, a
    // recording runs already, or the engine refuses, and then no flag is set.
    bool StartRecording(bool conference, const std::string& key);
    void StopRecording(bool conference, const std::string& key);
    void PauseRecording(bool pause);
    bool IsRecording() const;

    // --- Volumes of the call window's speaker and microphone links ---

    // 0-255, or -1 while no media manager exists.
    int SpeakerVolume() const;
    int MicVolume() const;
    // Nothing while no media manager exists.
    void SetSpeakerVolume(int volume);
    void SetMicVolume(int volume);

    // --- Flags, numbers and ids of the session ---

    // Calls are refused while set ("IDND").
    bool IsBusy() const;
    void SetBusy(bool busy);
    // The call-log fetch under way has been answered.
    void EndCallLogFetch();
    // Remembered in the answer's order as the dialled ones are: ten distinct numbers at most,
    // the oldest dropped first; empty ones are passed over.
    void AddLastNumbers(std::list<std::string> numbers);
    void AddCallReportIds(std::list<std::string> ids);
    // In the order the sign-in answer gave them.
    std::list<std::string> LastNumbers() const;
    std::list<std::string> CallReportIds() const;

    // --- The calls' media-relay ports ---

    void AddMediaRelayPort(const std::string& host, uint32_t port);
    // Takes away the first equal pair only.
    void RemoveMediaRelayPort(const std::string& host, uint32_t port);
    // Ordered by host, equal hosts in the order they came.
    std::vector<std::pair<std::string, int32_t>> MediaRelayPorts() const;
    // Each relayed call's endpoint sends one keep-alive from its port to host:port.
    void SendMediaKeepAlives(const std::string& host, uint16_t port);

    // --- Call logs and call reports (calls/call_logging.cpp) ---

    // Queue the call-log requests; nothing without a worker. A fetch is not queued while one is
    // under way.
    void PostGetCallLogs();
    void PostDeleteCallLogs();
    void PostDeleteCallLog(const std::string& entry_id);
    // The worker's handlers of the queued requests.
    void AddCallLog(const AddCallLogCommand& command);
    void SendCallLogRequest(const CallLogCommand& command);
    // A refused invitation from that login is logged as missed; contact is the caller's contact
    // when the store holds one.
    void LogRefusedCall(const std::string& login, const ContactRecord* contact);

    // --- The call log and its counters (calls/call_log_answers.cpp) ---

    CallCounters Counters() const;
    // Copies of the logged calls, newest first.
    std::vector<CallLogEntry> CopyCallLogs() const;
    // A fetched log has been stored in this session.
    bool CallLogsLoaded() const;
    // A "CA" element of the sign-in answer or the contact list: each counter it names ("OUTG",
    // "INCM", "MISS") takes its value, the others stay.
    void ReadCallCounters(const AnswerNode& element);
    // The answers; false for a refusal ("err"), a broken answer or one without a root. What came
    // before a refusal has taken effect.
    bool ParseAddCallLogResponse(const std::string& answer);
    // The log shown stays until an answer that the service gave in full replaces it.
    bool ParseCallLogsResponse(const std::string& answer);
    bool ParseDeleteCallLogResponse(const std::string& answer);
    bool ParseDeleteCallLogsResponse(const std::string& answer);
    // Each counter follows the entries it counts.
    void RemoveCallLog(const std::string& id);
    void ClearCallLogs();

private:
    // Tests set up what the service's answers would fill.
    friend class test::AppCoreProbe;

    using CallMap = std::map<std::string, std::unique_ptr<CallRecord>>;

    // The user's conference: its id and key, and the invitations that went out (call key, CID).
    // Its legs are the calls of the table with the conference-leg flag.
    struct Conference {
        std::string id;
        std::string audio_key;
        std::vector<std::pair<std::string, std::string>> parties;
        bool recording = false;  // its mix is being recorded
    };

    // Under the calls lock.
    CallRecord* FindByKey(const std::string& key);
    // The call whose message key is key and whose peer is the sender; null when none.
    CallMap::iterator FindFromPeer(const std::string& sender_cid, const std::string& key);
    // A new record for a call with the contact, the user's facts copied into it.
    std::unique_ptr<CallRecord> NewCall(std::unique_ptr<ContactRecord> contact);
    // Opens the call's port pair and finds the address announced to the peer; false, with a
    // logged reason, when no pair is free or the STUN mapping fails.
    bool SetUpLocalAddress(CallRecord& call);
    // Closes the port pair for the engine, puts a media-relay endpoint in front of the engine
    // when the two NATs need one, and creates the engine channel; false when a step fails.
    bool SetUpMedia(CallRecord& call);
    bool SetUpRelay(CallRecord& call);
    // The call's media pass the media-relay endpoint: the peer is behind a symmetric NAT on the
    // public path and the user's own NAT lets a relay work.
    bool NeedsRelay(const CallRecord& call) const;
    // The media a peer's invitation or answer names, when the address is the contact's own (or
    // the relay's, for a call that the relay carries); none otherwise.
    std::optional<PeerMedia> ReadContactMedia(const CallRecord& call,
                                              const std::string& text) const;
    bool SendCallMessage(const CallRecord& call, std::string body);
    // Starts the media of an answered call; false when it did not start.
    bool Connect(CallRecord& call);
    void HoldRecord(CallRecord& call);
    bool SetMuted(const std::string& key, bool muted);
    // The address facts the call's media use: the provider-side ones for provider calls.
    AddressProfile FactsFor(const CallRecord& call) const;
    // The end of a call told to its far end: the peer or the provider agent.
    void SendEnd(const CallRecord& call);
    void SendRefusal(const CallRecord& call);
    // A new record of a call through the provider account.
    std::unique_ptr<CallRecord> NewProviderCall(const std::string& account);
    bool PlaceProviderCall(std::string& key, std::unique_ptr<CallRecord> call,
                           const std::string& dial);
    // Where the far end's SDP wants our media, and the codec it names.
    void ReadProviderMedia(CallRecord& call, const std::string& sdp);
    // The calls lock held; the call through the provider with that Call-ID, and that call while
    // it is pending (its ringing silenced), else null.
    CallMap::iterator FindProviderCall(const std::string& call_id);
    CallRecord* PendingProviderCall(const std::string& call_id);
    // Connected from here, even when its media did not start.
    void MarkConnected(CallRecord& call);
    // One leg of the conference, invited with the document; false when the contact cannot be
    // called or the invitation cannot go.
    bool InviteConferenceParty(std::string& key, std::unique_ptr<ContactRecord> contact,
                               const std::string& payload);
    // Under the calls lock: the call of the key is a leg of the user's own conference (a
    // conference call that another user invited us to is none).
    bool IsOwnConferenceLeg(const std::string& key) const;
    // The conference ends once its last leg has gone, its recording stopped and the user
    // interface told; under the calls lock.
    void EndConferenceIfEmpty();
    // Under the calls lock: the file a recording of the user with that party goes to, empty
    // (and logged) when a name is not a plain file name; and the start of the engine's recording
    // into it, logged when refused.
    std::string RecordingPath(const std::string& own_login, const std::string& party) const;
    bool StartEngineRecording(MediaManager& media, const std::string& path, int channel);
    // Silences the ringing and ends the engine channel, when the call has one.
    void StopMedia(CallRecord& call);
    // Stops the media-relay endpoint and gives up its kept-open port.
    void DropRelay(CallRecord& call);
    // The media and the relay of a call that never entered the table.
    void Discard(CallRecord& call);
    // Whole minutes since the call connected; 0 for one that never did.
    int32_t UsageMinutes(const CallRecord& call) const;
    // The user's or the system's end of a call: logged, its media stopped, the far end told,
    // reported with its usage, released.
    void EndCall(CallMap::iterator found);
    // Release steps: the recording, the kept-open port, the record and its entry.
    void Release(CallMap::iterator call);
    // Refuses an invitation without keeping a record.
    void Refuse(const std::string& who, const std::string& key, const ContactRecord* caller,
                bool log);
    // The peer refused or ended a call: the voicemail offer, the log, the media, the report.
    void EndFromPeer(const std::string& sender_cid, const std::string& key, bool count_usage);
    // Hands the user interface an event about the call of the key.
    void Tell(uint32_t type, const std::string& key);
    int64_t NowSeconds() const;
    DateTime NowUtc() const;

    // Under the calls lock (calls/call_logging.cpp).
    void LogCall(const CallRecord& call);
    void ReportCallBegin(const CallRecord& call, int32_t direction);
    void ReportCallEnd(const CallRecord& call);
    void OfferVoicemail(const CallRecord& call);
    void QueueCallLog(std::string time, int32_t duration, std::string party, int32_t type);

    std::unique_ptr<Host> host_;
    mutable qLock lock_;
    CallMap calls_;
    uint8_t busy_ = 0;                     // calls are refused while set
    uint8_t recording_ = 0;                // a call is being recorded
    std::list<std::string> last_numbers_;  // the numbers the user dialled
    std::string last_called_;
    std::list<std::string> call_report_ids_;  // ids under which calls are reported
    std::multimap<std::string, int32_t> media_relay_ports_;
    std::unique_ptr<Conference> conference_;
    WallClock clock_ = [] { return std::chrono::system_clock::now(); };

    // The call log, under its own lock.
    mutable std::mutex log_lock_;
    uint8_t call_log_fetch_ = 0;                          // a call-log fetch is outstanding
    uint8_t call_logs_loaded_ = 0;                        // a fetched log has been stored
    std::list<std::unique_ptr<CallLogEntry>> call_logs_;  // newest first
    CallCounters counters_;
};

}  // namespace torvex
