#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/subsystem_refs.h"
#include "platform/loop.h"
#include "transfer/ui/whiteboard_core.h"

namespace torvex {

class AppCore;
class WindowManager;

// The whiteboard windows' view of the hub and of the window manager. A session the user ends
// closes its window after the handler in hand, so that the window never goes from under its own
// call.
class WhiteboardScreenCore : public WhiteboardCore, private platform::MessageTarget {
public:
    // All must outlive this.
    WhiteboardScreenCore(AppCore& core, WindowManager& windows, platform::Loop& loop);

    WBSessionFacts SessionFacts(const std::string& key) override;
    void AcceptSession(const std::string& key) override;
    void EndSession(const std::string& key) override;
    void SendData(const std::string& key, std::string_view data, uint32_t length) override;
    WBClipboard& Clipboard() override { return clipboard_; }

private:
    static constexpr uint32_t kCloseMessage = 0x2360;

    void OnMessage(platform::Message& message) override;

    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::MessageWindow window_;
    WBClipboard clipboard_;
};

}  // namespace torvex
