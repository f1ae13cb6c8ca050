#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "presence/announced_port.h"

namespace torvex {

class ConfigurationTexts;

// The public mapping of a local UDP port, asked of the configured STUN server; nothing when the
// server cannot be used. The call table's, video desk's, share desk's and file-transfer desk's
// hosts ask it alike.
std::optional<PublicMapping> MapPublicPortByStun(const ConfigurationTexts& texts,
                                                 const std::string& local_ip, int32_t local_port);

}  // namespace torvex
