#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_state.h"
#include "commands/report_callbacks.h"
#include "foundation/contact_records.h"
#include "foundation/settings.h"
#include "presence/contact_book.h"
#include "service/account_profile.h"

namespace torvex {

// What the window manager, the main window and the screens may ask of the core. The shell sees
// this view of the hub only, so that it can be driven by a stand-in in its tests and so that
// nothing in the shell reaches the engines behind the core's back.
class CoreForShell {
public:
    virtual ~CoreForShell() = default;

    // --- Report paths; installed by the main window, any thread may report through them ---
    virtual void SetResultCallback(void* context, ResultCallback::Function function) = 0;
    virtual void SetEventSink(void* context, EventSink::Function function) = 0;

    // --- Settings and the signed-in user ---
    virtual Settings& GetSettings() = 0;
    virtual const AccountProfile& OwnProfile() const = 0;

    // --- Ending a session ---
    virtual void KillNetDetectTimer() = 0;
    virtual void StopCommandWorker() = 0;

    // --- Whiteboard and video sessions the main window answers for ---
    virtual void FindWBSessionKey(std::string_view cid, std::string& key) = 0;
    virtual void SetWBSessionState(std::string_view key, int32_t state) = 0;
    virtual void SendWBReject(std::string_view key) = 0;
    virtual VideoSessionInfo CopyVideoSession() const = 0;
    virtual void ResetVideoSession(uint8_t window_closed) = 0;
    // The video session's signalling: set the record up for a session with the contact (false
    // when that cannot be), send the request or the acceptance, end it (telling the peer).
    virtual bool PrepareVideoSession(const std::string& cid) = 0;
    virtual void RequestVideoSession(const std::string& cid) = 0;
    virtual void AcceptVideoSession(const std::string& cid) = 0;
    virtual void StopVideoSession() = 0;

    // --- The own presence and what the top band shows ---
    // PresenceState: 1 online, 2 busy, 3 away, 4 hidden; 0 before sign-in.
    virtual uint32_t OwnPresence() const = 0;
    // Hidden: the user signed in hidden or chose Hidden since.
    bool IsHidden() const { return OwnProfile().hidden != 0 || OwnPresence() == 4; }
    // Queues the request for the presence; the answer comes as a result of request type 3.
    virtual void SetPresence(int32_t presence) = 0;
    // The prepaid telephone balance, "0.00" until the service gave one; after a failed fetch the
    // last known one followed by " (update failed)".
    virtual std::string BalanceText() const = 0;
    // The account can call telephones, and so has a balance to ask for.
    virtual bool HasTelephoneCalling() const = 0;
    // The answer comes as a result of its own and reaches the top band as "BALANCE".
    virtual void RequestBalance() = 0;
    virtual int32_t MissedCallCount() const = 0;
    virtual int32_t OfflineMessageCount() = 0;
    virtual int32_t CountUnheardVoicemails() const = 0;
    // Fills the station tables from the unpacked station list.
    virtual void LoadWeatherStations(std::string_view text) = 0;
    virtual void FindStationPlace(std::string_view station_code, std::string& country_name,
                                  std::string& place) const = 0;

    // The installer a required upgrade offers, and its SHA-256 in hex (empty when none is named).
    virtual void GetUpgradeOffer(std::string& address, std::string& sha256) const = 0;
    // The address of a page of the service's web site, as the configuration names the site.
    virtual std::string WebSitePage(std::string_view path) const = 0;
    // The online-TV page; empty when the configuration names none.
    virtual std::string IptvAddress() const = 0;

    // --- Voice commands ---
    virtual bool IsVoiceProfileTrained() const = 0;
    virtual bool AreVoiceCommandsActive() const = 0;
    virtual void StartVoiceCommands() = 0;
    virtual void PauseVoiceCommands() = 0;
    virtual void RestartVoiceCommands() = 0;
    // Runs the voice training modally over the parent window (a platform::ChildWindow*, or null).
    virtual void RunVoiceTraining(void* parent) = 0;

    // --- What the main menu's commands test before they act ---
    // Calls in the calls map, held ones too.
    virtual int32_t GetCallCount() = 0;
    // A call is connected or a conference exists.
    virtual bool HasCallInProgress() = 0;
    virtual bool CanStartFileTransfer() = 0;
    virtual void SendFileToContact(const std::string& path, const std::string& cid) = 0;
    virtual bool IsDesktopShareActive() = 0;
    virtual bool CanShareDesktopWith(const std::string& cid) = 0;
    virtual void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) = 0;
    virtual void PostDesktopShareStop() = 0;
    // The recording runtime that video mail needs is present.
    virtual bool IsVideoMailRecorderInstalled() const = 0;
    // The other IM networks stop delivering events.
    virtual void DetachImAccounts() = 0;
    // --- The contacts, and the conversations the window manager opens windows for ---

    // The contact store for reading, with the contact lock held until the guard goes.
    [[nodiscard]] virtual ContactBook::Reader ReadContacts() const = 0;
    // The CID and LoginID of a contact found by CID (exact) or by LoginID (any case); false when
    // the contact store has none. Each takes the contact lock.
    virtual bool LookUpContactByCid(std::string_view cid, std::string& found_cid,
                                    std::string& found_login) = 0;
    virtual bool LookUpContactByLogin(std::string_view login, std::string& found_cid,
                                      std::string& found_login) = 0;
    // Copies of every field of the contact found by CID (exact; lock says whether to take the
    // contact lock) or by LoginID (any case; locks); null when the store has none.
    virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) = 0;
    virtual std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) = 0;
    // A new group conversation with the contacts of those CIDs: its key, its participants' key
    // and the AIDs of the contacts found.
    virtual void CreateMultiIMSession(std::string& key, std::string& participants_key,
                                      const std::vector<std::string>& cids,
                                      std::vector<std::string>& aids) = 0;
    virtual void SendMultiIMInvite(const std::string& key, const std::string& participants_key,
                                   const std::vector<std::string>& aids) = 0;
    // The state of the whiteboard session of the key; 4 ended, 0 when there is none.
    virtual int32_t GetWBSessionState(std::string_view key) = 0;
    // Asks the contact of that CID to share a whiteboard under the key.
    virtual void SendWBRequest(std::string_view key, const std::string& cid) = 0;
    // Invites the peer of an ended whiteboard session again.
    virtual void SendWBReinvite(std::string_view key) = 0;
};

}  // namespace torvex
