#pragma once

#include <memory>
#include <string>

#include "calls/video_mail_desk.h"
#include "core/hosts/hub_host.h"

namespace torvex {

class ServiceClient;

// What the video-mail desk asks of the hub: the service's requests.
class VideoMailDeskHost final : public VideoMailDesk::Host, public HubHost {
public:
    VideoMailDeskHost(AppCore& hub, HttpRequestRegistry& requests, ServiceClient& service)
        : HubHost(hub, requests), service_(service) {}

    void SendServiceRequest(WebRequestType type, std::string body) override;

private:
    ServiceClient& service_;
};

}  // namespace torvex
