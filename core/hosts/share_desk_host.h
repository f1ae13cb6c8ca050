#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/hosts/hub_host.h"
#include "deskshare/share_desk.h"

namespace torvex {

class CoreEnvironment;

// What the share desk asks of the hub: the session's ports and their public mapping, the peer
// messages it sends, the viewer's window for the user interface, and the desktop, its look while
// shared and the viewer's window from the environment.
class ShareDeskHost final : public ShareDesk::Host, public HubHost {
public:
    ShareDeskHost(AppCore& hub, HttpRequestRegistry& requests,
                  const std::unique_ptr<PortTable>& ports, CoreEnvironment& environment)
        : HubHost(hub, requests), ports_(ports), environment_(environment) {}

    PortTable* Ports() override { return ports_.get(); }
    std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                               int32_t local_port) override;
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override;
    void AnnounceShareWindow(const std::string& login_id, platform::WindowHandle window) override;
    std::unique_ptr<platform::Desktop> MakeSharedDesktop() override;
    platform::SharingSettings SharingDisplaySettings() override;
    std::unique_ptr<platform::ViewerWindow> MakeViewerWindow(
        platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) override;

private:
    const std::unique_ptr<PortTable>& ports_;
    CoreEnvironment& environment_;
};

}  // namespace torvex
