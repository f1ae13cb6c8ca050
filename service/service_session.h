#pragma once

#include <string>

namespace torvex {

// The ids the service gave the signed-in session, copied into every request that speaks for it:
// a request queued before a reset keeps the old session's ids.
struct ServiceSession {
    std::string sid;
    std::string aid;
};

}  // namespace torvex
