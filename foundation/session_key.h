#pragma once

#include <string>

namespace torvex {

// A new key for a session between two peers: 16 upper-case hexadecimal digits of 8 bytes from
// the system's random source, so that no key can be guessed from an earlier one.
std::string NewSessionKey();

}  // namespace torvex
