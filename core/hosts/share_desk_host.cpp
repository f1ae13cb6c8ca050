/*
 * Joins the share desk to the hub for port mapping and peer messages, and to the environment for
 * the desktop and windows. The desktop and the viewer window are returned as unique pointers, so
 * the share desk owns them and decides when they end.
 */
#include "core/hosts/share_desk_host.h"

#include "core/app_core.h"
#include "core/hosts/public_port.h"
#include "deskshare/desktop_share_event.h"
#include "deskshare/ds_display_settings.h"

namespace torvex {

std::optional<PublicMapping> ShareDeskHost::MapPublicPort(const std::string& local_ip,
                                                          int32_t local_port) {
    return MapPublicPortByStun(hub_.Configuration(), local_ip, local_port);
}

void ShareDeskHost::SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
    hub_.SendPeerMessageTo(contact, body);
}

void ShareDeskHost::AnnounceShareWindow(const std::string& login_id,
                                        platform::WindowHandle window) {
    // The window handle reaches the user interface inside an event, by the same Deliver path that
    // other hosts use.
    Deliver(std::make_unique<DesktopShareEvent>(login_id, window));
}

std::unique_ptr<platform::Desktop> ShareDeskHost::MakeSharedDesktop() {
    return environment_.MakeSharedDesktop();
}

platform::SharingSettings ShareDeskHost::SharingDisplaySettings() {
    // The settings are read from the store at each call, so a change shows the next time they are
    // asked for.
    return ReadDisplaySettings(environment_.SettingsStore());
}

std::unique_ptr<platform::ViewerWindow> ShareDeskHost::MakeViewerWindow(
    platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
    return environment_.MakeViewerWindow(listener, frame);
}

}  // namespace torvex
