#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
};

}  // namespace torvex
