#pragma once

#include <cstdint>

#include "net/stun_client.h"
#include "service/http_request.h"

namespace torvex {

// The NAT tests at sign-in: how often they are tried, and the wait after a try that found no
// usable mapping.
inline constexpr int kNatAttempts = 3;
inline constexpr uint32_t kNatRetryWaitMs = 5000;

// The time a sign-in may take before it is given up: the sign-in request's deadline and the NAT
// tests' own, every try with the wait after it.
inline constexpr uint32_t kSignInDeadlineMs =
    static_cast<uint32_t>(HttpRequest::kDefaultTotalTimeoutMs +
                          kNatAttempts * (NatTestTimings{}.limit.count() + kNatRetryWaitMs));

}  // namespace torvex
