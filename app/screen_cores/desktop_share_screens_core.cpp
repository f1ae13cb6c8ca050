/*
 * Passes the desktop-share screens' questions and decisions on to the share and contact
 * subsystems.
 */
#include "app/screen_cores/desktop_share_screens_core.h"

#include "core/app_core.h"

namespace torvex {

DesktopShareScreensCore::DesktopShareScreensCore(AppCore& core) : desks_(core.Subsystems()) {}

DesktopShareView DesktopShareScreensCore::GetDesktopShare() {
    return desks_.desktop_share.View();
}

// The record is a copy that the caller owns, so later changes to the contact do not show in it.
// Check it for null before use.
std::unique_ptr<ContactRecord> DesktopShareScreensCore::CopyContactByCid(const std::string& cid) {
    return desks_.contacts.CopyContactByCid(cid);
}

void DesktopShareScreensCore::AcceptDesktopShare(int32_t choice) {
    desks_.desktop_share.Accept(choice);
}

void DesktopShareScreensCore::PostDesktopShareStop() {
    desks_.desktop_share.PostStop();
}

}  // namespace torvex
