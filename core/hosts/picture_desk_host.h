#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/hosts/hub_host.h"
#include "presence/picture_desk.h"

namespace torvex {

class ServiceClient;

// What the picture desk asks of the hub: the user's presence and own picture, the service's
// operations, the contacts' pictures and the peer messages it sends.
class PictureDeskHost final : public PictureDesk::Host, public HubHost {
public:
    // own_profile is the hub's, whose picture file the desk drops.
    PictureDeskHost(AppCore& hub, HttpRequestRegistry& requests, ServiceClient& service,
                    AccountProfile& own_profile)
        : HubHost(hub, requests), service_(service), own_profile_(own_profile) {}

    uint32_t OwnPresence() const override;
    bool StartServiceOperation(int32_t type, std::string body, size_t path,
                               std::string tag) override;
    void SaveCustomPicture(const std::string& picture_id, const std::string& data) override;
    void DropOwnPicture() override;
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override;
    std::string PicturesFolder() const override;

private:
    ServiceClient& service_;
    AccountProfile& own_profile_;
};

}  // namespace torvex
