#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_state.h"
#include "core/commands/report_callbacks.h"
#include "core/foundation/settings.h"
#include "presence/account_profile.h"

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
    virtual VideoSessionState CopyVideoSession() const = 0;
    virtual void ResetVideoSession(uint8_t window_closed) = 0;

    // --- Conversations the window manager opens windows for ---

    // The CID and LoginID of a contact found by CID (exact) or by LoginID (any case); false when
    // the contact store has none. Each takes the contact lock.
    virtual bool LookUpContactByCid(std::string_view cid, std::string& found_cid,
                                    std::string& found_login) = 0;
    virtual bool LookUpContactByLogin(std::string_view login, std::string& found_cid,
                                      std::string& found_login) = 0;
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
    // Ends the user's own desktop-sharing session and tells the peer, on the worker.
    virtual void PostDesktopShareStop() = 0;
};

}  // namespace torvex
