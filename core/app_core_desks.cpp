// What the desks of the service and the services ask of the core alike.

#include "core/app_core.h"

namespace torvex {

std::string AppCore::ConfigurationText(std::string_view name) const {
    return configuration_.Plain(name);
}

ServiceSession AppCore::SessionIds() const {
    return ServiceSession{own_profile_.sid, own_profile_.aid};
}

std::optional<std::string> AppCore::FindGroupId(std::string_view name) {
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactGroup* group = contacts.FindGroupByName(name);
    return group == nullptr ? std::nullopt : std::optional<std::string>(group->gid);
}

}  // namespace torvex
