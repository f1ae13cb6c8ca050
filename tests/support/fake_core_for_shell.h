/*
 * Stands in for the core in shell tests: simple reads answer from fields the test fills, and
 * requests become text entries that Calls() returns, so a test sets answers, drives the shell and
 * compares strings. Requests do not change the answers: after SetPresence 3, OwnPresence still
 * gives what the test set. Reports travel the other way, from ReportResult or DeliverEvent through
 * the path the shell installed. One lock guards the installed paths and another the call list. The
 * answer fields have no lock, so they are to be set while no other thread reads them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core_for_shell.h"
#include "platform/file_registry.h"
#include "presence/contact_book.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {

// The core as the shell sees it, and nothing behind it: a shell test that runs against this
// shows that the windows need no more of the hub than CoreForShell. What the shell asks the core
// to do is written to calls, in order ("SetPresence 3", "SendWBRequest KEY CID", "SetEventSink
// none"); what it reads comes from the public fields the test sets. The contacts are a real
// contact book, filled through WriteContacts.
class FakeCoreForShell : public CoreForShell {
public:
    // --- Report paths: the installed ones are kept, and the test reports through them ---
    void SetResultCallback(void* context, ResultCallback::Function function) override {
        // Record takes calls_lock_ while paths_lock_ is held here. That order must be kept: code
        // taking paths_lock_ while it holds calls_lock_ could deadlock with an installation on
        // another thread.
        std::lock_guard lock(paths_lock_);
        result_callback_ = {context, function};
        Record(std::string("SetResultCallback ") + (function != nullptr ? "set" : "none"));
    }
    void SetEventSink(void* context, EventSink::Function function) override {
        // Waits for a DeliverEvent in progress, which holds the same lock during the sink call.
        // Once a call with a null function has returned, no event from here is still running in
        // the old sink or using its context.
        std::lock_guard lock(paths_lock_);
        event_sink_ = {context, function};
        Record(std::string("SetEventSink ") + (function != nullptr ? "set" : "none"));
    }
    // As the core reports, from any thread; false when no path is installed.
    bool ReportResult(bool ok, int32_t code, int32_t request_type) {
        // The lock stays held through the callback, so the path cannot be swapped in mid-report.
        // The callback must therefore not install a path or report again on the same thread:
        // std::mutex is not recursive.
        std::lock_guard lock(paths_lock_);
        if (!result_callback_.IsInstalled()) {
            return false;
        }
        result_callback_.function(result_callback_.context, ok ? 1 : 0, code, request_type);
        return true;
    }
    // Takes ownership of the event either way: an installed sink receives it, and without a sink
    // it is destroyed with the parameter, so a test cannot retry with the same object.
    bool DeliverEvent(std::unique_ptr<CoreEvent> event) {
        std::lock_guard lock(paths_lock_);
        if (!event_sink_.IsInstalled()) {
            return false;
        }
        event_sink_.function(event_sink_.context, std::move(event));
        return true;
    }

    // --- Reads, answered from the fields below ---
    Settings& GetSettings() override { return settings_; }
    // Hands out the public field itself, so a later change by the test shows through a reference
    // the shell kept. CopyVideoSession gives a snapshot instead.
    const AccountProfile& OwnProfile() const override { return profile; }
    VideoSessionInfo CopyVideoSession() const override { return video_session; }
    uint32_t OwnPresence() const override { return presence; }
    std::string BalanceText() const override { return balance; }
    bool HasTelephoneCalling() const override { return telephone_calling; }
    int32_t MissedCallCount() const override { return missed_calls; }
    int32_t OfflineMessageCount() override { return offline_messages; }
    int32_t CountUnheardVoicemails() const override { return unheard_voicemails; }
    void FindStationPlace(std::string_view station_code, std::string& country_name,
                          std::string& place) const override {
        // The map has no transparent comparator, so the view must become a std::string for the
        // lookup. An unknown code empties both outputs instead of leaving what the caller passed
        // in.
        const auto found = station_places.find(std::string(station_code));
        country_name = found != station_places.end() ? found->second.first : "";
        place = found != station_places.end() ? found->second.second : "";
    }
    void GetUpgradeOffer(std::string& address, std::string& sha256) const override {
        address = upgrade_address;
        sha256 = upgrade_sha256;
    }
    std::string WebSitePage(std::string_view path) const override {
        return "https://site.test/" + std::string(path);
    }
    std::string IptvAddress() const override { return iptv_address; }
    bool IsVoiceProfileTrained() const override { return voice_trained; }
    bool AreVoiceCommandsActive() const override { return voice_active; }
    int32_t GetCallCount() override { return call_count; }
    bool HasCallInProgress() override { return call_in_progress; }
    bool CanStartFileTransfer() override { return can_transfer; }
    bool IsDesktopShareActive() override { return desktop_share_active; }
    bool CanShareDesktopWith(const std::string& /*cid*/) override { return can_share_desktop; }
    bool IsVideoMailRecorderInstalled() const override { return video_mail_recorder; }
    void FindWBSessionKey(std::string_view cid, std::string& key) override {
        const auto found = whiteboard_keys.find(std::string(cid));
        key = found != whiteboard_keys.end() ? found->second : "";
    }
    // Reads what the test put in whiteboard_states, by session key and not by CID.
    // SetWBSessionState only records its call, so the state here stays as it was; a key with no
    // entry reads as 0.
    int32_t GetWBSessionState(std::string_view key) override {
        const auto found = whiteboard_states.find(std::string(key));
        return found != whiteboard_states.end() ? found->second : 0;
    }

    // --- The contacts ---
    [[nodiscard]] ContactBook::Reader ReadContacts() const override { return contacts_.Read(); }
    [[nodiscard]] ContactBook::Writer WriteContacts() { return contacts_.Write(); }
    bool LookUpContactByCid(std::string_view cid, std::string& found_cid,
                            std::string& found_login) override {
        return Found(contacts_.CopyContactByCid(cid), found_cid, found_login);
    }
    bool LookUpContactByLogin(std::string_view login, std::string& found_cid,
                              std::string& found_login) override {
        return Found(contacts_.CopyContactByLogin(login), found_cid, found_login);
    }
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool /*lock*/) override {
        return contacts_.CopyContactByCid(cid);
    }
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) override {
        return contacts_.CopyContactByLogin(login);
    }

    // --- Requests, recorded ---
    void KillNetDetectTimer() override { Record("KillNetDetectTimer"); }
    void StopCommandWorker() override { Record("StopCommandWorker"); }
    void SetWBSessionState(std::string_view key, int32_t state) override {
        Record("SetWBSessionState " + std::string(key) + " " + std::to_string(state));
    }
    void SendWBReject(std::string_view key) override { Record("SendWBReject " + std::string(key)); }
    void ResetVideoSession(uint8_t window_closed) override {
        // std::to_string promotes the uint8_t to int, so 1 is written as "ResetVideoSession 1" and
        // not as the character with code 1.
        Record("ResetVideoSession " + std::to_string(window_closed));
    }
    bool PrepareVideoSession(const std::string& cid) override {
        Record("PrepareVideoSession " + cid);
        return video_prepares;
    }
    void RequestVideoSession(const std::string& cid) override {
        Record("RequestVideoSession " + cid);
    }
    void AcceptVideoSession(const std::string& cid) override {
        Record("AcceptVideoSession " + cid);
    }
    void StopVideoSession() override { Record("StopVideoSession"); }
    void SetPresence(int32_t presence_wanted) override {
        Record("SetPresence " + std::to_string(presence_wanted));
    }
    void RequestBalance() override { Record("RequestBalance"); }
    void LoadWeatherStations(std::string_view text) override {
        // Only the length is recorded: 12 bytes of text give "LoadWeatherStations 12", and two
        // texts of equal length look the same in Calls().
        Record("LoadWeatherStations " + std::to_string(text.size()));
    }
    void StartVoiceCommands() override { Record("StartVoiceCommands"); }
    void PauseVoiceCommands() override { Record("PauseVoiceCommands"); }
    void RestartVoiceCommands() override { Record("RestartVoiceCommands"); }
    void RunVoiceTraining(void* /*parent*/) override { Record("RunVoiceTraining"); }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        Record("SendFileToContact " + path + " " + cid);
    }
    void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) override {
        Record("RequestDesktopShare " + cid + " " + std::to_string(type) + " " +
               std::to_string(mode));
    }
    void PostDesktopShareStop() override { Record("PostDesktopShareStop"); }
    void DetachImAccounts() override { Record("DetachImAccounts"); }
    // The session gets the key and participants' key the test set, and the AIDs of the contacts
    // found.
    void CreateMultiIMSession(std::string& key, std::string& participants_key,
                              const std::vector<std::string>& cids,
                              std::vector<std::string>& aids) override {
        // Joined puts a space before each item, so the name needs none after it: CIDs "A" and "B"
        // give "CreateMultiIMSession A B", and an empty list gives the bare name.
        Record("CreateMultiIMSession" + Joined(cids));
        key = group_key;
        participants_key = group_participants_key;
        for (const std::string& cid : cids) {
            // A CID with no contact is passed over without a gap: for A, X, B with X unknown, two
            // AIDs are added, so positions in aids need not match those in cids. The list is not
            // cleared first, so entries the caller already had stay in front.
            if (std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid)) {
                aids.push_back(contact->aid);
            }
        }
    }
    void SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                           const std::vector<std::string>& aids) override {
        Record("SendMultiIMInvite " + key + " " + participants_key + Joined(aids));
    }
    void SendWBRequest(std::string_view key, const std::string& cid) override {
        Record("SendWBRequest " + std::string(key) + " " + cid);
    }
    void SendWBReinvite(std::string_view key) override {
        Record("SendWBReinvite " + std::string(key));
    }

    // What the shell asked, in order; any thread.
    std::vector<std::string> Calls() const {
        std::lock_guard lock(calls_lock_);
        return calls_;
    }
    // Lets a test drop the calls made during set-up, such as the installation of the report paths,
    // and check only what follows. The installed paths and the answer fields stay as they are.
    void ClearCalls() {
        std::lock_guard lock(calls_lock_);
        calls_.clear();
    }

    // The answers.
    AccountProfile profile;
    uint32_t presence = 0;
    std::string balance = "0.00";
    bool telephone_calling = false;
    int32_t missed_calls = 0;
    int32_t offline_messages = 0;
    int32_t unheard_voicemails = 0;
    std::map<std::string, std::pair<std::string, std::string>> station_places;  // country, place
    std::string upgrade_address;
    std::string upgrade_sha256;
    std::string iptv_address;
    bool voice_trained = false;
    bool voice_active = false;
    int32_t call_count = 0;
    bool call_in_progress = false;
    bool can_transfer = true;
    bool desktop_share_active = false;
    bool can_share_desktop = true;
    bool video_mail_recorder = false;
    VideoSessionInfo video_session;
    bool video_prepares = true;
    std::map<std::string, std::string> whiteboard_keys;  // by CID
    std::map<std::string, int32_t> whiteboard_states;    // by key
    // CreateMultiIMSession gives this out each time, so two sessions in one test share the key
    // unless the test changes it in between.
    std::string group_key = "GROUP";
    std::string group_participants_key = "PARTICIPANTS";

private:
    void Record(std::string call) {
        std::lock_guard lock(calls_lock_);
        calls_.push_back(std::move(call));
    }
    // Owns the copy passed in, which ends with this call, so the strings are copied out. On null
    // the outputs keep their earlier values, so callers must go by the return value.
    static bool Found(std::unique_ptr<ContactRecord> contact, std::string& cid,
                      std::string& login) {
        if (contact == nullptr) {
            return false;
        }
        cid = contact->cid;
        login = contact->login_id;
        return true;
    }
    static std::string Joined(const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) {
            out += " " + item;
        }
        return out;
    }

    mutable std::mutex calls_lock_;
    std::vector<std::string> calls_;
    std::mutex paths_lock_;
    ResultCallback result_callback_;
    EventSink event_sink_;
    // The order of these members matters: they are built top to bottom, registry_ needs the path
    // from folder_, and settings_ needs registry_. Destruction runs in reverse, so the settings
    // and the registry go before the folder object.
    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
    Settings settings_{registry_};
    ContactBook contacts_{std::make_unique<FakeContactBookHost>()};
};

}  // namespace torvex::test
