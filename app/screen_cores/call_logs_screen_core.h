#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calls/ui/call_logs_screen.h"
#include "core/subsystem_refs.h"

namespace torvex {

class AppCore;
class WindowManager;

// The call-log screen's view of the hub and of the call window.
class CallLogsScreenCore : public CallLogsCore {
public:
    // Both must outlive this.
    CallLogsScreenCore(AppCore& core, WindowManager& windows);

    CallLogCounts Counts() override;
    std::vector<CallLogEntry> CopyCallLogs() override;
    bool CallLogsLoaded() override;
    void RequestCallLogs() override;
    void RequestDeleteCallLog(const std::string& id) override;
    void RequestDeleteCallLogs() override;
    std::optional<std::string> FindCallTarget(const std::string& party) override;
    void CallContact(const std::string& cid) override;
    void CallNumber(const std::string& number) override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    WindowManager& windows_;
};

}  // namespace torvex
