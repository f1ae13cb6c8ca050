#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "net/stun_nat_detection.h"
#include "platform/unique_fd.h"
#include "tests/support/stun_responder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;

// Addresses that exist only inside the namespaces the test builds.
constexpr const char* kClientAddress = "10.77.0.2";
constexpr const char* kNatInside = "10.77.0.1";
constexpr const char* kNatPublic = "198.51.100.1";
constexpr const char* kServer = "198.51.100.2";
constexpr const char* kServerSecond = "198.51.100.3";
constexpr int kClientPort = 24000;

bool Shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0) {
        ADD_FAILURE() << "failed: " << command;
    }
    return status == 0;
}

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs work on a thread of its own that has joined the named network namespace, so sockets it
// makes live there; the rest of the process stays where it was.
template <class Work>
void InNamespace(const std::string& name, Work work) {
    std::thread runner([&] {
        UniqueFd space(open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        if (!space.valid() || setns(space.get(), CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot enter namespace " << name;
            return;
        }
        work();
    });
    runner.join();
}

// A client, a NAT router and a STUN server, each in a network namespace, linked by veth pairs:
//   client 10.77.0.2 -- 10.77.0.1 nat 198.51.100.1 -- 198.51.100.2 and .3 server
// The router translates with the nftables rules given. Everything is removed with the object.
class NatLab {
public:
    explicit NatLab(const std::string& rules) {
        const std::string tag = std::to_string(getpid());
        client_ = "torvex-" + tag + "-client";
        nat_ = "torvex-" + tag + "-nat";
        server_ = "torvex-" + tag + "-server";
        ready_ = Build(tag, rules);
    }

    ~NatLab() {
        // Deleting a namespace deletes the veth ends inside it, and with them their peers.
        for (const std::string& name : {client_, nat_, server_}) {
            std::system(("ip netns del " + name + " >/dev/null 2>&1").c_str());
        }
    }

    bool Ready() const { return ready_; }
    const std::string& Client() const { return client_; }
    const std::string& Server() const { return server_; }

private:
    bool Build(const std::string& tag, const std::string& rules) {
        const std::string inner_client = "tv" + tag + "c", inner_nat = "tv" + tag + "n";
        const std::string outer_nat = "tv" + tag + "w", outer_server = "tv" + tag + "s";
        const std::string in_client = "ip -n " + client_ + " ", in_nat = "ip -n " + nat_ + " ",
                          in_server = "ip -n " + server_ + " ";
        const std::string ruleset = WriteRules(rules);
        return Shell("ip netns add " + client_) && Shell("ip netns add " + nat_) &&
               Shell("ip netns add " + server_) &&
               Shell("ip link add " + inner_client + " netns " + client_ + " type veth peer name " +
                     inner_nat + " netns " + nat_) &&
               Shell("ip link add " + outer_nat + " netns " + nat_ + " type veth peer name " +
                     outer_server + " netns " + server_) &&
               Shell(in_client + "addr add " + kClientAddress + "/24 dev " + inner_client) &&
               Shell(in_client + "link set " + inner_client + " up") &&
               Shell(in_client + "link set lo up") &&
               Shell(in_client + "route add default via " + kNatInside) &&
               Shell(in_nat + "addr add " + kNatInside + "/24 dev " + inner_nat) &&
               Shell(in_nat + "addr add " + kNatPublic + "/24 dev " + outer_nat) &&
               Shell(in_nat + "link set " + inner_nat + " up") &&
               Shell(in_nat + "link set " + outer_nat + " up") &&
               Shell("ip netns exec " + nat_ + " sysctl -w net.ipv4.ip_forward=1") &&
               Shell(in_server + "addr add " + kServer + "/24 dev " + outer_server) &&
               Shell(in_server + "addr add " + kServerSecond + "/24 dev " + outer_server) &&
               Shell(in_server + "link set " + outer_server + " up") &&
               Shell(in_server + "link set lo up") && !ruleset.empty() &&
               Shell("ip netns exec " + nat_ + " nft -f " + ruleset) &&
               std::remove(ruleset.c_str()) == 0;
    }

    // The ruleset in a file for nft, with the router's interface names filled in.
    std::string WriteRules(std::string rules) const {
        const std::string tag = std::to_string(getpid());
        for (auto [mark, name] :
             {std::pair{"@inside", "tv" + tag + "n"}, std::pair{"@outside", "tv" + tag + "w"}}) {
            for (auto at = rules.find(mark); at != std::string::npos; at = rules.find(mark)) {
                rules.replace(at, std::string(mark).size(), "\"" + name + "\"");
            }
        }
        char path[] = "/tmp/torvex-nft-XXXXXX";
        UniqueFd file(mkstemp(path));
        if (!file.valid()) {
            return "";
        }
        std::ofstream(path) << rules;
        return path;
    }

    std::string client_;
    std::string nat_;
    std::string server_;
    bool ready_ = false;
};

// The router keeps the source port where it can and lets in only answers from the very address
// and port a datagram went to.
constexpr const char* kPortRestricted = R"(
table ip nat {
    chain post {
        type nat hook postrouting priority srcnat;
        oifname @outside masquerade
    }
}
)";

// A fresh random port for every destination.
constexpr const char* kSymmetric = R"(
table ip nat {
    chain post {
        type nat hook postrouting priority srcnat;
        oifname @outside masquerade fully-random
    }
}
)";

// Whatever reaches the public address goes to the client, from outside and, translated to
// come from the public address, from inside (hairpin).
constexpr const char* kFullCone = R"(
table ip nat {
    chain pre {
        type nat hook prerouting priority dstnat;
        ip daddr 198.51.100.1 dnat to 10.77.0.2
    }
    chain post {
        type nat hook postrouting priority srcnat;
        oifname @outside masquerade
        oifname @inside ip saddr 10.77.0.2 ip daddr 10.77.0.2 snat to 198.51.100.1
    }
}
)";

TEST(StunNamespaceNatTest, ClassifiesNatsBuiltWithNftables) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to build network namespaces";
    }
    if (!Installed("ip") || !Installed("nft")) {
        GTEST_SKIP() << "needs iproute2 (ip) and nftables (nft)";
    }

    struct Case {
        const char* name;
        const char* rules;
        int code;
        bool hairpin;
    };
    const Case cases[] = {
        {"full cone", kFullCone, NAT_FULL_CONE, true},
        {"port restricted", kPortRestricted, NAT_PORT_RESTRICTED, false},
        {"symmetric", kSymmetric, NAT_SYMMETRIC, false},
    };
    // Shorter waits than the program's; the links are virtual and fast.
    const StunClient client({{0ms, 60ms, 7, 2ms}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NatLab lab(c.rules);
        ASSERT_TRUE(lab.Ready());

        std::unique_ptr<StunResponder> server;
        InNamespace(lab.Server(), [&] {
            StunResponder::Config config;
            config.primary = kServer;
            config.alternate = kServerSecond;
            config.port = 3478;
            server = std::make_unique<StunResponder>(config);
        });
        ASSERT_TRUE(server && server->Started());

        StunResult result;
        bool usable = false;
        InNamespace(lab.Client(), [&] {
            usable = DetectNat("", std::string(kServer) + ":3478", result, kClientPort,
                               kClientAddress, 3478, client);
        });
        ASSERT_TRUE(usable);
        EXPECT_EQ(result.nat_type, c.code);
        EXPECT_EQ(result.mapped_address, kNatPublic);
        EXPECT_EQ(result.hairpin, c.hairpin);
        // Masquerading keeps the port while it is free; the symmetric NAT draws one.
        if (c.code != NAT_SYMMETRIC) {
            EXPECT_EQ(result.mapped_port, kClientPort);
            EXPECT_TRUE(result.preserve_port);
        }
        server.reset();
    }
}

}  // namespace
}  // namespace torvex
