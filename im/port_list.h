#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Port lists of the network library's user settings: decimal ports and ranges ("5000-5002,
// 6000"), separated by blanks or commas.
namespace torvex {

using PortSet = std::bitset<65536>;

// Fills `ports` and answers how many it names. A range without an upper end runs to 65535, a
// reversed one is turned round, numbers below 1 count as 1, an item whose upper end is below 1
// adds nothing and ports above 65535 are left out. Parsing stops at the first text that is not a
// number.
size_t ParsePortList(std::string_view text, PortSet& ports);

// Binds the socket (to any local address) to a port of the set: a random one first, then the
// following ones in order, after 65535 coming round to 1, until a bind succeeds or the start is
// reached again. Answers the bound port, or 0 when none could be bound.
uint16_t BindToListedPort(int fd, const PortSet& ports);

}  // namespace torvex
