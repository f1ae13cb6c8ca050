// What the share desk asks of the core.

#include <memory>

#include "core/app_core.h"
#include "deskshare/desktop_share_event.h"
#include "deskshare/ds_display_settings.h"

namespace torvex {

void AppCore::AnnounceShareWindow(const std::string& login_id, platform::WindowHandle window) {
    Deliver(std::make_unique<DesktopShareEvent>(login_id, window));
}

std::unique_ptr<platform::Desktop> AppCore::MakeSharedDesktop() {
    return environment_.MakeSharedDesktop();
}

std::unique_ptr<platform::ViewerWindow> AppCore::MakeViewerWindow(
    platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
    return environment_.MakeViewerWindow(listener, frame);
}

platform::SharingSettings AppCore::SharingDisplaySettings() {
    return ReadDisplaySettings(environment_.SettingsStore());
}

}  // namespace torvex
