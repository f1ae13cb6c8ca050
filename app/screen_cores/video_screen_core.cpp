/*
 * Connects the video window to two separate halves of a session. Prepare, request, accept, stop
 * and reset act on the hub's session record, while opening and closing the media go through the
 * window manager. Neither half calls the other here, so the screen must drive both.
 */
#include "app/screen_cores/video_screen_core.h"

#include "core/app_core.h"
#include "shell/window_manager.h"

namespace torvex {

VideoScreenCore::VideoScreenCore(AppCore& core, WindowManager& windows)
    : core_(core), desks_(core.Subsystems()), windows_(windows) {}

VideoSessionInfo VideoScreenCore::CopyVideoSession() {
    return desks_.video.Copy();
}

std::unique_ptr<ContactRecord> VideoScreenCore::CopyContactByCid(const std::string& cid) {
    return desks_.contacts.CopyContactByCid(cid);
}

bool VideoScreenCore::IsHidden() {
    return core_.IsHidden();
}

std::string VideoScreenCore::ConnectionSpeed() {
    // Read from the settings on each call, so a changed setting shows up at the next call.
    return core_.GetSettings().Slot(SettingSlot::kConnectionSpeed);
}

bool VideoScreenCore::PrepareVideoSession(const std::string& cid) {
    return desks_.video.Prepare(cid);
}

void VideoScreenCore::RequestVideoSession(const std::string& cid) {
    desks_.video.Request(cid);
}

void VideoScreenCore::AcceptVideoSession(const std::string& cid) {
    desks_.video.Accept(cid);
}

void VideoScreenCore::StopVideoSession() {
    // Touches the hub's record only; the media is released by the separate CloseVideoSession.
    desks_.video.Stop();
}

void VideoScreenCore::ResetVideoSession() {
    desks_.video.Reset();
}

bool VideoScreenCore::OpenVideoSession() {
    return windows_.OpenVideoSession();
}

bool VideoScreenCore::OpenVideoSessionNoCamera() {
    return windows_.OpenVideoSessionNoCamera();
}

VideoSession* VideoScreenCore::OpenedVideoSession() {
    // A borrowed pointer to what the window manager holds, unlike CopyVideoSession, which returns
    // a value: the caller must not delete it.
    return windows_.OpenedVideoSession();
}

void VideoScreenCore::CloseVideoSession() {
    windows_.CloseVideoSession();
}

}  // namespace torvex
