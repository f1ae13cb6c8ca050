/*
 * Turns the requests common to many subsystems into calls on the hub or, for web requests, on the
 * request registry. The host keeps references only, so the hub and the registry must outlive it.
 * Commands, events and request specs are moved along, which leaves the caller without them.
 */
#include "core/hosts/hub_host.h"

#include <utility>

#include "core/app_core.h"
#include "service/http_request_registry.h"

namespace torvex {

bool HubHost::Post(std::unique_ptr<CoreCommand> command) {
    return hub_.Post(std::move(command));
}

void HubHost::ReportResult(bool ok, int32_t code, int32_t request_type) const {
    hub_.ReportResult(ok, code, request_type);
}

void HubHost::Deliver(std::unique_ptr<CoreEvent> event) {
    // DeliverEvent takes a callable that hands over the event, so the finished event is wrapped in
    // one. It can give the event up only once: a second call would yield null. It captures a local
    // by reference, so it must not be kept after Deliver returns.
    hub_.DeliverEvent([&event] { return std::move(event); });
}

const AccountProfile& HubHost::OwnProfile() const {
    return hub_.OwnProfile();
}

const AddressProfile& HubHost::OwnAddress() const {
    return hub_.OwnAddress();
}

ServiceSession HubHost::SessionIds() const {
    const AccountProfile& profile = hub_.OwnProfile();
    return ServiceSession{profile.sid, profile.aid};
}

bool HubHost::StartRequest(WebRequestSpec spec) {
    return requests_.Start(std::move(spec));
}

std::optional<std::string> HubHost::GroupIdNamed(std::string_view name) const {
    const ContactBook::Reader contacts = hub_.ReadContacts();
    const ContactGroup* group = contacts.FindGroupByName(name);
    // The id is copied into the result, so the caller needs neither the group pointer nor the
    // reader afterwards.
    return group == nullptr ? std::nullopt : std::optional<std::string>(group->gid);
}

}  // namespace torvex
