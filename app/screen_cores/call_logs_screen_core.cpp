/*
 * Carries the call-log screen's requests to the call subsystem, the hub core and the window
 * manager. Counts and log entries come back as values, while refreshing and deleting return
 * nothing, so the screen learns the outcome by reading again. Dialling goes through the window
 * manager, which opens the call window.
 */
#include "app/screen_cores/call_logs_screen_core.h"

#include "core/app_core.h"
#include "shell/duplicate_string.h"
#include "shell/window_manager.h"

namespace torvex {

CallLogsScreenCore::CallLogsScreenCore(AppCore& core, WindowManager& windows)
    : core_(core), desks_(core.Subsystems()), windows_(windows) {}

CallLogCounts CallLogsScreenCore::Counts() {
    const CallCounters counters = desks_.calls.Counters();
    return {counters.outgoing, counters.incoming, counters.missed};
}

std::vector<CallLogEntry> CallLogsScreenCore::CopyCallLogs() {
    return desks_.calls.CopyCallLogs();
}

bool CallLogsScreenCore::CallLogsLoaded() {
    return desks_.calls.CallLogsLoaded();
}

void CallLogsScreenCore::RequestCallLogs() {
    desks_.calls.PostGetCallLogs();
}

void CallLogsScreenCore::RequestDeleteCallLog(const std::string& id) {
    desks_.calls.PostDeleteCallLog(id);
}

void CallLogsScreenCore::RequestDeleteCallLogs() {
    desks_.calls.PostDeleteCallLogs();
}

// Turns the core's bool and out-parameter into one optional, so whatever was written to target on
// failure never reaches the screen.
std::optional<std::string> CallLogsScreenCore::FindCallTarget(const std::string& party) {
    std::string target;
    if (!core_.ResolveCallLogParty(party, target)) {
        return std::nullopt;
    }
    return target;
}

void CallLogsScreenCore::CallContact(const std::string& cid) {
    windows_.ShowCallScreen(0, cid);
}

void CallLogsScreenCore::CallNumber(const std::string& number) {
    windows_.ShowScreen("CALL", true);
    // The notice carries its own duplicate of the number, since the caller's string is only
    // borrowed for this call.
    windows_.Notify("CALLPSTN", 0, 0, platform::Payload(DuplicateString(number)));
}

}  // namespace torvex
