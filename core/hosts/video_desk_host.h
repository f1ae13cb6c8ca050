#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "calls/video_desk.h"
#include "core/hosts/hub_host.h"

namespace torvex {

// What the video desk asks of the hub: the session's ports, their public mapping and the peer
// messages it sends.
class VideoDeskHost final : public VideoDesk::Host, public HubHost {
public:
    VideoDeskHost(AppCore& hub, HttpRequestRegistry& requests,
                  const std::unique_ptr<PortTable>& ports)
        : HubHost(hub, requests), ports_(ports) {}

    PortTable* Ports() override { return ports_.get(); }
    std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                               int32_t local_port) override;
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override;

private:
    const std::unique_ptr<PortTable>& ports_;
};

}  // namespace torvex
