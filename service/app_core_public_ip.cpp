#include <string_view>

#include "core/app_core.h"

namespace torvex {

bool AppCore::ParsePublicIpResponse(const std::string& answer, std::string& nat_ip) {
    // TODO(scaffold): the answer readers' issue adds the check that the answer is a well-formed
    // document before the address is taken from its text.
    static constexpr std::string_view kOpen = "<NatIP>";
    const size_t open = answer.find(kOpen);
    const size_t close = answer.find("</NatIP>");
    if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size()) {
        return false;
    }
    nat_ip = answer.substr(open + kOpen.size(), close - open - kOpen.size());
    return true;
}

}  // namespace torvex
