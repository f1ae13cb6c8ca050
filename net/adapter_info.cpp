#include "net/adapter_info.h"

#include <algorithm>
#include <utility>

#include "net/network_facts.h"

namespace torvex {

AdapterInfo::AdapterInfo(std::string local_address, platform::NetInfo& net)
    : net_(net), local_address_(std::move(local_address)) {}

bool AdapterInfo::Load() {
    std::vector<AdapterDetail> adapters;
    if (!GetAdapterDetails(adapters, net_)) {
        return false;
    }
    names_.clear();
    for (const AdapterDetail& adapter : adapters) {
        if (adapter.IpAddress(0) == local_address_) {
            names_.push_back(adapter.name);
        }
    }
    return true;
}

bool AdapterInfo::IsConnected() {
    return std::any_of(names_.begin(), names_.end(),
                       [this](const std::string& name) { return net_.MediaConnected(name); });
}

}  // namespace torvex
