#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_state.h"
#include "shell/screen.h"

namespace torvex {

// The call counters the service keeps for the user, as the call-log page shows them.
struct CallLogCounts {
    int32_t outgoing = 0;
    int32_t incoming = 0;
    int32_t missed = 0;
};

// What the call-log screen asks of the core and of the window manager. CallLogsScreenCore
// (app/screen_cores/) answers it for the program.
class CallLogsCore {
public:
    virtual ~CallLogsCore() = default;

    virtual CallLogCounts Counts() = 0;
    // Copies of the logged calls, newest first.
    virtual std::vector<CallLogEntry> CopyCallLogs() = 0;
    virtual bool CallLogsLoaded() = 0;
    // Queues the fetch of the log; nothing while one is under way.
    virtual void RequestCallLogs() = 0;
    virtual void RequestDeleteCallLog(const std::string& id) = 0;
    virtual void RequestDeleteCallLogs() = 0;
    // The contact a logged party is called back at; nothing when it cannot be called now.
    virtual std::optional<std::string> FindCallTarget(const std::string& party) = 0;
    // Opens the call window and has it call the contact, or the telephone number.
    virtual void CallContact(const std::string& cid) = 0;
    virtual void CallNumber(const std::string& number) = 0;
};

// A call's length as the log shows it: 3725 seconds are "01h 02m 05s".
std::string CallDurationText(int32_t seconds);

// The user's call log ("CALLLOGS"): how many calls went out, came in and were missed, one row
// per logged call with its kind, time, party and length, and each kind's share as a percentage
// and a bar of twenty cells. A row calls its party back or deletes the entry; a link deletes the
// whole log. The page is rebuilt whenever the log changes; everything from the service is
// escaped.
class CallLogsScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen. Asks for the log when none has been fetched yet.
    CallLogsScreen(CallLogsCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;

private:
    std::string Template(std::string_view name) const;
    std::string Rows() const;
    std::string Distribution(const CallLogCounts& counts) const;
    void CallBack(const std::string& party);

    CallLogsCore& core_;
    TemplateSource templates_;
};

}  // namespace torvex
