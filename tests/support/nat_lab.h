#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace torvex::test {

// Addresses that exist only inside the namespaces a NatLab builds.
inline constexpr const char* kLabClientAddress = "10.77.0.2";
inline constexpr const char* kLabNatInside = "10.77.0.1";
inline constexpr const char* kLabNatPublic = "198.51.100.1";
inline constexpr const char* kLabServer = "198.51.100.2";
inline constexpr const char* kLabServerSecond = "198.51.100.3";

// The router keeps the source port where it can and lets in only answers from the very address
// and port a datagram went to.
inline constexpr const char* kLabPortRestricted = R"(
table ip nat {
    chain post {
        type nat hook postrouting priority srcnat;
        oifname @outside masquerade
    }
}
)";

// Runs a shell command quietly; a failure is the test's.
bool Shell(const std::string& command);
// What a shell command printed, its errors included, and whether it succeeded.
struct ShellRun {
    bool succeeded = false;
    std::string output;
};
ShellRun RunShell(const std::string& command);
// True when the program is on the PATH.
bool Installed(const char* program);

// Runs work on a thread of its own that has joined the named network namespace, so sockets it
// makes live there; the rest of the process stays where it was.
template <class Work>
void InNamespace(const std::string& name, Work work) {
    std::thread runner([&] {
        platform::UniqueFd space(open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!space.valid() || setns(space.get(), CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot enter namespace " << name;
            return;
        }
        work();
    });
    runner.join();
}

// A client, a NAT router and a server, each in a network namespace, linked by veth pairs:
//   client 10.77.0.2 -- 10.77.0.1 nat 198.51.100.1 -- 198.51.100.2 and .3 server
// The router translates with the nftables rules given ("@inside" and "@outside" name its two
// interfaces). Everything is removed with the object. Needs root, ip and nft.
class NatLab {
public:
    // Why the namespaces cannot be built and configured here, empty when they can: without root,
    // without ip or nft, or where "ip -n" cannot enter a namespace (in a chroot whose root is no
    // mount point, ip cannot make its mounts private). A test skips with this reason; anything
    // that fails after it said yes is the test's failure.
    static std::string Unavailable();

    explicit NatLab(const std::string& rules);
    ~NatLab();
    NatLab(const NatLab&) = delete;
    NatLab& operator=(const NatLab&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Client() const { return client_; }
    const std::string& Nat() const { return nat_; }
    const std::string& Server() const { return server_; }

private:
    bool Build(const std::string& tag, const std::string& rules);
    std::string WriteRules(std::string rules) const;

    std::string client_;
    std::string nat_;
    std::string server_;
    bool ready_ = false;
};

}  // namespace torvex::test
