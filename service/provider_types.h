#pragma once

#include <string_view>
#include <vector>

#include "foundation/contact_records.h"

namespace torvex {

// The provider table from the configuration's "sip_provider" text: one provider a line, "id,
// host, port, domain", blanks around each field trimmed. A line whose id is not made of
// letters, digits, "-", "_" and "." (the id goes to the service as the account's provider),
// whose host or domain is no host name or dotted address, whose port is not 1 to 65535, or
// whose id an earlier line took, is logged and left out.
std::vector<ProviderEntry> ReadProviderTypes(std::string_view text);

}  // namespace torvex
