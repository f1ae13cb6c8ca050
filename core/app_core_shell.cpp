#include <string>

#include "core/app_core.h"

namespace torvex {

int32_t AppCore::OfflineMessageCount() {
    return static_cast<int32_t>(contacts_.Read().Store().offline_messages.size());
}


void AppCore::GetUpgradeOffer(std::string& address, std::string& sha256) const {
    address = configuration_.Plain(kConfigUpgradeAddress);
    if (address.empty()) {
        address = WebSitePage("download/torvex-win-setup.exe");
    }
    sha256 = configuration_.Plain(kConfigUpgradeSha256);
}

std::string AppCore::WebSitePage(std::string_view path) const {
    std::string address = configuration_.Plain("web_site");
    if (!address.empty() && address.back() != '/') {
        address += '/';
    }
    return address.append(path);
}

}  // namespace torvex
