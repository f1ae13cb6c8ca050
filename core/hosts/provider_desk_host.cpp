/*
 * Gives the provider desk contact copies and timers from the hub, and sends its requests through
 * the service client. Group look-ups use the shared GroupIdNamed, so an unknown name gives no
 * value rather than an empty id.
 */
#include "core/hosts/provider_desk_host.h"

#include "core/app_core.h"

namespace torvex {

std::unique_ptr<ContactRecord> ProviderDeskHost::CopyContactByCid(std::string_view cid, bool lock) {
    return hub_.CopyContactByCid(cid, lock);
}

std::optional<std::string> ProviderDeskHost::FindGroupId(std::string_view name) {
    return GroupIdNamed(name);
}

void ProviderDeskHost::SendServiceRequest(WebRequestType type, std::string body) {
    service_.SendRequest(type, std::move(body));
}

void ProviderDeskHost::ArmTimer(const char* name, uint32_t period_ms) {
    hub_.ArmTimer(name, period_ms);
}

}  // namespace torvex
