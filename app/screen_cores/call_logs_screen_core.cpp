#include "app/screen_cores/call_logs_screen_core.h"

#include "core/app_core.h"
#include "shell/duplicate_string.h"
#include "shell/window_manager.h"

namespace torvex {

CallLogCounts CallLogsScreenCore::Counts() {
    const CallCounters counters = core_.CallLogCounters();
    return {counters.outgoing, counters.incoming, counters.missed};
}

std::vector<CallLogEntry> CallLogsScreenCore::CopyCallLogs() {
    return core_.CopyCallLogs();
}

bool CallLogsScreenCore::CallLogsLoaded() {
    return core_.CallLogsLoaded();
}

void CallLogsScreenCore::RequestCallLogs() {
    core_.PostGetCallLogs();
}

void CallLogsScreenCore::RequestDeleteCallLog(const std::string& id) {
    core_.PostDeleteCallLog(id);
}

void CallLogsScreenCore::RequestDeleteCallLogs() {
    core_.PostDeleteCallLogs();
}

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
    windows_.Notify("CALLPSTN", 0, 0, platform::Payload(DuplicateString(number)));
}

}  // namespace torvex
