#pragma once

#include <memory>
#include <string>

#include "calls/ui/video_conf_screen.h"
#include "core/subsystem_refs.h"

namespace torvex {

class AppCore;
class WindowManager;

// The conference window's view of the hub's video session record and of the session's media,
// which the window manager holds.
class VideoConfScreenCore : public VideoConfCore {
public:
    // Both must outlive this.
    VideoConfScreenCore(AppCore& core, WindowManager& windows);

    VideoSessionInfo CopyVideoSession() override;
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override;
    VideoSession* OpenedVideoSession() override;
    void StartVideoSession() override;
    void ShowVideoWindow() override;
    void EndVideoSession() override;

private:
    SubsystemRefs desks_;
    WindowManager& windows_;
};

}  // namespace torvex
