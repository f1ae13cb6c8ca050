/*
 * Serves the conference window from two sources: the session record and contacts come from the
 * hub, the live session and its windows from the window manager. Ending a session has to reach
 * both.
 */
#include "app/screen_cores/video_conf_screen_core.h"

#include "core/app_core.h"
#include "shell/window_manager.h"

namespace torvex {

VideoConfScreenCore::VideoConfScreenCore(AppCore& core, WindowManager& windows)
    : desks_(core.Subsystems()), windows_(windows) {}

VideoSessionInfo VideoConfScreenCore::CopyVideoSession() {
    return desks_.video.Copy();
}

std::unique_ptr<ContactRecord> VideoConfScreenCore::CopyContactByCid(const std::string& cid) {
    return desks_.contacts.CopyContactByCid(cid);
}

VideoSession* VideoConfScreenCore::OpenedVideoSession() {
    return windows_.OpenedVideoSession();
}

void VideoConfScreenCore::StartVideoSession() {
    windows_.PostVideoStart();
}

void VideoConfScreenCore::ShowVideoWindow() {
    // Without this test the call would also go out for a VIDEO screen that is not open.
    if (windows_.IsScreenOpen("VIDEO")) {
        windows_.ShowScreen("VIDEO", true);
    }
}

void VideoConfScreenCore::EndVideoSession() {
    // The hub's session is stopped first, then the window manager closes the window.
    desks_.video.Stop();
    windows_.CloseVideoWindow();
}

}  // namespace torvex
