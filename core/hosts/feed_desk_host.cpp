/*
 * Looks a configuration text up by name in the hub's configuration.
 */
#include "core/hosts/feed_desk_host.h"

#include "core/app_core.h"

namespace torvex {

std::string FeedDeskHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

}  // namespace torvex
