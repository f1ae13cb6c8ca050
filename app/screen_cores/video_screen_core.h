#pragma once

#include <memory>
#include <string>

#include "calls/ui/video_screen.h"
#include "core/subsystem_refs.h"

namespace torvex {

class AppCore;
class WindowManager;

// The video window's view of the hub and of the session's media, which the window manager
// holds.
class VideoScreenCore : public VideoCore {
public:
    // Both must outlive this.
    VideoScreenCore(AppCore& core, WindowManager& windows);

    VideoSessionInfo CopyVideoSession() override;
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override;
    bool IsHidden() override;
    std::string ConnectionSpeed() override;
    bool PrepareVideoSession(const std::string& cid) override;
    void RequestVideoSession(const std::string& cid) override;
    void AcceptVideoSession(const std::string& cid) override;
    void StopVideoSession() override;
    void ResetVideoSession() override;
    bool OpenVideoSession() override;
    bool OpenVideoSessionNoCamera() override;
    VideoSession* OpenedVideoSession() override;
    void CloseVideoSession() override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    WindowManager& windows_;
};

}  // namespace torvex
