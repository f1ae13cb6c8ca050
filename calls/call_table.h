#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calls/call_state.h"
#include "core/foundation/q_lock.h"

namespace torvex {

class AnswerNode;
class MediaManager;

namespace test {
class AppCoreProbe;
}

// How many calls of each type the call log holds.
struct CallCounters {
    int32_t outgoing = 0;
    int32_t incoming = 0;
    int32_t missed = 0;
};

// The calls of a session: the calls in progress, the call log the service keeps with its
// counters, the flags the call code reads, the numbers the user dialled, the ids under which
// calls are reported, and the local ports of the calls' media-relay endpoints, which the
// keep-alive keeps open. The calls lock guards all of it, so any thread may call these.
//
// Lock order: a caller may hold the contact lock when it calls in (the sign-in answer and the
// contact-list refresh set the counters under it); the table takes no other lock and never calls
// its host while it holds the calls lock, so the calls lock always comes last.
class CallTable {
public:
    // What the table needs of the core that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // The session's media manager; null before sign-in and after the reset.
        virtual MediaManager* Media() const = 0;
    };

    explicit CallTable(Host& host) : host_(host) {}

    CallTable(const CallTable&) = delete;
    CallTable& operator=(const CallTable&) = delete;

    // The start of a session: the numbers the last one dialled are forgotten; the sign-in answer
    // brings the kept ones.
    void Start();
    // Forgets the busy flag, the numbers, the report ids, the media-relay ports, the call log
    // and its counters. The calls themselves end with EndAll, after the media manager is down.
    void Reset();

    // The calls lock, which the design names; the table takes it for each of its own calls.
    qLock& Lock() { return lock_; }

    // --- The calls in progress ---

    // Calls in the table, held ones too.
    int32_t Count() const;
    bool HasCallInProgress() const;
    void EndAll();
    void EndWithContact(const std::string& cid);
    // The contact with that CID is now called name.
    void RenameParty(const std::string& name, const std::string& cid);

    // A peer's call messages, on the worker. media is "IP:port:codec digit", empty for a codec
    // other than iLBC (0) and IPCMWB (1).
    void OnInvite(const std::string& who, const std::string& key, const std::string& media,
                  const std::string& payload);
    void OnAnswered(const std::string& key, const std::string& media);
    void OnRejected(const std::string& key);
    void OnEnded(const std::string& key);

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
    // Appended in the answer's order.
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

    // --- The call log and its counters (calls/call_log_answers.cpp) ---

    CallCounters Counters() const;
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

    Host& host_;
    mutable qLock lock_;
    std::map<std::string, std::unique_ptr<CallRecord>> calls_;
    uint8_t busy_ = 0;                        // calls are refused while set
    uint8_t call_log_fetch_ = 0;              // a call-log fetch is outstanding
    std::list<std::string> last_numbers_;     // the numbers the user dialled
    std::list<std::string> call_report_ids_;  // ids under which calls are reported
    // TODO(scaffold): the call control reads these with its own issue.
    uint32_t max_calls_ = 2;      // calls at once
    uint32_t decline_calls_ = 0;  // calls are declined while non-zero
    std::multimap<std::string, int32_t> media_relay_ports_;
    std::list<std::unique_ptr<CallLogEntry>> call_logs_;  // newest first
    CallCounters counters_;
};

}  // namespace torvex
