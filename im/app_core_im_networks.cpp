#include <mutex>

#include "core/app_core.h"

namespace torvex {

void AppCore::StartImNetworks() {
    // TODO(scaffold): the plug-in host starts here with its own issue.
    std::lock_guard lock(im_network_lock_);
    for (int32_t type = kFirstImNetwork; type <= kLastImNetwork; ++type) {
        im_networks_[type] = ImNetworkSlot{type, {}};
    }
}

void AppCore::StopImNetworks() {
    // TODO(scaffold): the accounts are unloaded and the plug-in host stopped here with its own
    // issue.
    std::lock_guard lock(im_network_lock_);
    im_networks_.clear();
}

}  // namespace torvex
