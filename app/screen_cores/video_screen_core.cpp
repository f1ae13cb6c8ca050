#include "app/screen_cores/video_screen_core.h"

#include "core/app_core.h"
#include "shell/window_manager.h"

namespace torvex {

VideoSessionInfo VideoScreenCore::CopyVideoSession() {
    return core_.CopyVideoSession();
}

std::unique_ptr<ContactRecord> VideoScreenCore::CopyContactByCid(const std::string& cid) {
    return core_.CopyContactByCid(cid, true);
}

bool VideoScreenCore::IsHidden() {
    return core_.IsHidden();
}

std::string VideoScreenCore::ConnectionSpeed() {
    return core_.GetSettings().Slot(SettingSlot::kConnectionSpeed);
}

bool VideoScreenCore::PrepareVideoSession(const std::string& cid) {
    return core_.PrepareVideoSession(cid);
}

void VideoScreenCore::RequestVideoSession(const std::string& cid) {
    core_.RequestVideoSession(cid);
}

void VideoScreenCore::AcceptVideoSession(const std::string& cid) {
    core_.AcceptVideoSession(cid);
}

void VideoScreenCore::StopVideoSession() {
    core_.StopVideoSession();
}

void VideoScreenCore::ResetVideoSession() {
    core_.ResetVideoSession(1);
}

bool VideoScreenCore::OpenVideoSession() {
    return windows_.OpenVideoSession();
}

bool VideoScreenCore::OpenVideoSessionNoCamera() {
    return windows_.OpenVideoSessionNoCamera();
}

VideoSession* VideoScreenCore::OpenedVideoSession() {
    return windows_.OpenedVideoSession();
}

void VideoScreenCore::CloseVideoSession() {
    windows_.CloseVideoSession();
}

}  // namespace torvex
