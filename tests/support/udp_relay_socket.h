#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace torvex::test {

// A UDP socket bound to a free port of the address, with a receive buffer large enough that a
// test relay under load does not lose what it should pass on; invalid when any step fails.
platform::UniqueFd BindRelaySocket(const std::string& ip, uint16_t& port);

}  // namespace torvex::test
