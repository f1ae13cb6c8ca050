#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::test {

// Runs work on a thread of its own inside a new network namespace that has nothing but its
// loopback interface, so that it may listen on every address and on 127.0.0.1 without reaching
// or disturbing anything outside. False (work not run) without the right to make one (root).
inline bool RunInPrivateNetwork(const std::function<void()>& work) {
    bool entered = false;
    std::thread thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            return;
        }
        platform::UniqueFd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (!control.valid() || ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) {
            return;
        }
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) {
            return;
        }
        entered = true;
        work();
    });
    thread.join();
    return entered;
}

}  // namespace torvex::test
