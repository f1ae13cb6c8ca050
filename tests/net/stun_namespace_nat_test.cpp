/*
 * Checks that NAT detection tells three kinds of NAT apart, each built from nftables rules in a
 * lab of network namespaces. For each case the lab comes up first, then a STUN responder is
 * created in the server's namespace, and detection runs in the client's. A socket stays in the
 * namespace it was made in, so the responder goes on serving there after the call that created it
 * has returned.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/stun_nat_detection.h"
#include "tests/support/nat_lab.h"
#include "tests/support/stun_responder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;

using test::InNamespace;
using test::NatLab;

constexpr const char* kClientAddress = test::kLabClientAddress;
constexpr const char* kNatPublic = test::kLabNatPublic;
constexpr const char* kServer = test::kLabServer;
constexpr const char* kServerSecond = test::kLabServerSecond;
constexpr int kClientPort = 24000;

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
    if (const std::string why = test::NatLab::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }

    struct Case {
        const char* name;
        const char* rules;
        int code;
        bool hairpin;
    };
    const Case cases[] = {
        {"full cone", kFullCone, NAT_FULL_CONE, true},
        {"port restricted", test::kLabPortRestricted, NAT_PORT_RESTRICTED, false},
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
        // Checked out here because a fatal assertion inside the lambda would leave just the
        // lambda, and the test would go on.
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
        // The responder goes before the lab whose namespace its socket lives in.
        server.reset();
    }
}

}  // namespace
}  // namespace torvex
