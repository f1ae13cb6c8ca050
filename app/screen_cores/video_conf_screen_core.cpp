#include "app/screen_cores/video_conf_screen_core.h"

#include "core/app_core.h"
#include "shell/window_manager.h"

namespace torvex {

VideoSessionInfo VideoConfScreenCore::CopyVideoSession() {
    return core_.CopyVideoSession();
}

std::unique_ptr<ContactRecord> VideoConfScreenCore::CopyContactByCid(const std::string& cid) {
    return core_.CopyContactByCid(cid, true);
}

VideoSession* VideoConfScreenCore::OpenedVideoSession() {
    return windows_.OpenedVideoSession();
}

void VideoConfScreenCore::StartVideoSession() {
    windows_.PostVideoStart();
}

void VideoConfScreenCore::ShowVideoWindow() {
    if (windows_.IsScreenOpen("VIDEO")) {
        windows_.ShowScreen("VIDEO", true);
    }
}

void VideoConfScreenCore::EndVideoSession() {
    core_.StopVideoSession();
    windows_.CloseVideoWindow();
}

}  // namespace torvex
