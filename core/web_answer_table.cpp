/*
 * Splits a feed's address into site and path at the first slash after the scheme.
 */
#include "core/web_answer_table.h"

namespace torvex {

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

}  // namespace torvex
