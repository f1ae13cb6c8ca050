#pragma once

#include <random>

namespace torvex::test {

// The tests' loopback networks are 127.77.N.x. A local service started by a test takes one of
// the block below, locked for as long as it runs, and binds its fixed ports there. Tests that
// fix an address, or draw a network for their run, keep outside the block, so none of them can
// hold a port a service needs at the moment it starts.
inline constexpr int kFirstServiceNetwork = 100;
inline constexpr int kServiceNetworks = 100;

// A network outside the services' block, drawn afresh for each call.
inline int DrawTestNetwork() {
    static std::mt19937 random{std::random_device{}()};
    constexpr int kOutside = 254 - kServiceNetworks;
    const int drawn = std::uniform_int_distribution<int>(1, kOutside)(random);
    return drawn < kFirstServiceNetwork ? drawn : drawn + kServiceNetworks;
}

}  // namespace torvex::test
