/*
 * Keeps one answer reader per request type, where the first registration wins, and splits feed
 * addresses.
 */
#include "service/web_answer_table.h"

#include <utility>

namespace torvex {

bool WebAnswerTable::Register(WebRequestType type, Reader reader) {
    if (!reader || readers_.contains(type)) {
        return false;
    }
    readers_.emplace(type, std::move(reader));
    return true;
}

void SplitFeedAddress(const std::string& address, std::string& site, std::string& path) {
    site.clear();
    path.clear();
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return;
    }
    const size_t slash = address.find('/', scheme + 3);
    if (slash == std::string::npos) {
        return;
    }
    site = address.substr(0, slash);
    path = address.substr(slash + 1);
}

// The pointer stays valid across later registrations, since std::map does not move its elements.
const WebAnswerTable::Reader* WebAnswerTable::Find(WebRequestType type) const {
    auto found = readers_.find(type);
    return found == readers_.end() ? nullptr : &found->second;
}

}  // namespace torvex
