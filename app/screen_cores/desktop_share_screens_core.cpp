#include "app/screen_cores/desktop_share_screens_core.h"

#include "core/app_core.h"

namespace torvex {

DesktopShareView DesktopShareScreensCore::GetDesktopShare() {
    return {core_.GetDesktopShareMode(), core_.GetDesktopSharePeer()};
}

std::unique_ptr<ContactRecord> DesktopShareScreensCore::CopyContactByCid(const std::string& cid) {
    return core_.CopyContactByCid(cid, true);
}

void DesktopShareScreensCore::AcceptDesktopShare(int32_t choice) {
    core_.AcceptDesktopShare(choice);
}

void DesktopShareScreensCore::PostDesktopShareStop() {
    core_.PostDesktopShareStop();
}

}  // namespace torvex
