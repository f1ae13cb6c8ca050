#include "im/im_network_table.h"

#include <mutex>

namespace torvex {

void ImNetworkTable::Start() {
    // TODO(scaffold): the plug-in host starts here with its own issue.
    std::lock_guard lock(lock_);
    for (int32_t type = kFirstImNetwork; type <= kLastImNetwork; ++type) {
        slots_[type] = ImNetworkSlot{type, {}};
    }
}

void ImNetworkTable::Stop() {
    // TODO(scaffold): the accounts are unloaded and the plug-in host stopped here with its own
    // issue.
    std::lock_guard lock(lock_);
    slots_.clear();
}

void ImNetworkTable::SetLogin(int32_t type, const std::string& login) {
    std::lock_guard lock(lock_);
    ImNetworkSlot& slot = slots_[type];
    slot.type = type;
    slot.login = login;
}

std::string ImNetworkTable::Login(int32_t type) {
    std::lock_guard lock(lock_);
    const auto found = slots_.find(type);
    return found == slots_.end() ? std::string() : found->second.login;
}

// TODO(scaffold): the other IM networks' accounts come with their own issue; until then none
// delivers.
void ImNetworkTable::DetachAccounts() {}

}  // namespace torvex
