#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/network_facts.h"
#include "platform/unique_fd.h"

namespace torvex {
namespace {

using platform::UniqueFd;

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Inside a network namespace of its own: two interfaces with addresses, the second carrying the
// default route.
// The child then gives up root and finds the sign-in facts as any user would; what it found
// comes back through the pipe as "local gateway".
std::string FactsFoundAsAUserWithTwoInterfaces() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        const auto fail = [&](const char* why) {
            static_cast<void>(::write(write_end.get(), why, std::char_traits<char>::length(why)));
            ::_exit(1);
        };
        if (::unshare(CLONE_NEWNET) != 0) {
            fail("cannot make a network namespace");
        }
        // veth pairs, whose far ends stay without an address.
        const char* setup =
            "ip link set lo up && "
            "ip link add first type veth peer name first-far && "
            "ip addr add 10.77.1.2/24 dev first && "
            "ip link set first-far up && ip link set first up && "
            "ip link add second type veth peer name second-far && "
            "ip addr add 10.77.2.2/24 dev second && "
            "ip link set second-far up && ip link set second up && "
            "ip route add default via 10.77.2.1 dev second";
        if (std::system((std::string(setup) + " >/dev/null 2>&1").c_str()) != 0) {
            fail("cannot set the interfaces up");
        }
        // nobody: no right to raw sockets, and none to change the network.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            fail("cannot give up root");
        }
        std::string local;
        std::string dns;
        std::string gateway;
        std::string domain;
        if (!GetNetworkParameters(local, dns, gateway, domain)) {
            fail("no adapter chosen");
        }
        const std::string found = local + " " + gateway;
        static_cast<void>(::write(write_end.get(), found.data(), found.size()));
        ::_exit(0);
    }
    write_end.reset();
    std::string answer;
    char buffer[128];
    ssize_t got = 0;
    while ((got = ::read(read_end.get(), buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::waitpid(child, nullptr, 0);
    return answer;
}

TEST(NetworkFactsNamespaceTest, AUserWithoutNetworkRightsFindsTheAdapterOfTheDefaultRoute) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to build a network namespace";
    }
    if (!Installed("ip")) {
        GTEST_SKIP() << "needs iproute2's ip";
    }
    EXPECT_EQ(FactsFoundAsAUserWithTwoInterfaces(), "10.77.2.2 10.77.2.1");
}

}  // namespace
}  // namespace torvex
