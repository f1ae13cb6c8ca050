#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// The documents two peers agree on a desktop share with. Each names its sender by the upper-case
// login.

// The requester asks; type 2 shows the requester's desktop, 1 shows the responder's.
std::string WriteShareRequest(std::string_view login, std::string_view ip, int32_t port,
                              int32_t type, std::string_view key);
// The responder has set its side up and tells where it listens.
std::string WriteShareUpdate(std::string_view login, std::string_view ip, int32_t port);
// DSABORT (busy), DSSTART (accepted) and DSSTOP (ended) carry the login alone.
std::string WriteShareAbort(std::string_view login);
std::string WriteShareStart(std::string_view login);
std::string WriteShareStop(std::string_view login);

// A key as peers exchange it: 16 upper-case hexadecimal digits.
bool IsShareKey(std::string_view key);

}  // namespace torvex
