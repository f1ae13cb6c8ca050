#include "net/stun_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/foundation/hex_text.h"
#include "net/stun_nat_detection.h"
#include "net/stun_socket.h"
#include "platform/unique_fd.h"
#include "tests/support/stun_responder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using Fault = StunResponder::Fault;

// Short waits: loopback answers arrive well within them.
constexpr NatTestTimings kQuick{0ms, 25ms, 7, 1ms};

// Each test has loopback addresses of its own, so that tests running side by side cannot take
// each other's ports.
constexpr const char* kClient = "127.0.11.1";
constexpr int kPort = 21000;
const StunEndpoint kPublic{40000, 0x7F000B63};  // 127.0.11.99: nobody listens there
const StunEndpoint kPublicOther{40002, 0x7F000B63};
const StunEndpoint kPublicSamePort{kPort, 0x7F000B63};
const StunEndpoint kClientEndpoint{kPort, 0x7F000B01};

StunResponder::Config ResponderOn(const char* primary, const char* alternate) {
    StunResponder::Config config;
    config.primary = primary;
    config.alternate = alternate;
    return config;
}

StunClient QuickClient(bool own_address) {
    return StunClient({kQuick, [own_address](uint32_t) { return own_address; }});
}

struct NatCase {
    const char* name;
    std::function<void(StunResponder::Config&)> server;
    bool own_address;  // whether the mapped address is this computer's
    int code;
    StunEndpoint mapped;
    bool hairpin;
    bool preserve_port;
};

void SilentChangeIp(StunResponder::Config& c) {
    c.answer[StunResponder::kChangeIp] = false;
}

void SilentChanges(StunResponder::Config& c) {
    SilentChangeIp(c);
    c.answer[StunResponder::kChangePort] = false;
}

TEST(StunClientTest, ClassifiesEachKindOfNat) {
    // A mapping of the client's own socket makes the hairpin request come back to it.
    const NatCase cases[] = {
        {"open", [](auto&) {}, true, NAT_OPEN, kClientEndpoint, true, true},
        {"full cone", [](auto& c) { c.mapping = kPublic; }, false, NAT_FULL_CONE, kPublic, false,
         false},
        {"full cone keeping the port", [](auto& c) { c.mapping = kPublicSamePort; }, false,
         NAT_FULL_CONE, kPublicSamePort, false, true},
        {"full cone that hairpins", [](auto&) {}, false, NAT_FULL_CONE, kClientEndpoint, true,
         true},
        {"full cone whatever tests III and I(2) say",
         [](auto& c) {
             c.mapping = kPublic;
             c.alternate_mapping = kPublicOther;
             c.answer[StunResponder::kChangePort] = false;
         },
         false, NAT_FULL_CONE, kPublic, false, false},
        {"restricted",
         [](auto& c) {
             c.mapping = kPublic;
             SilentChangeIp(c);
         },
         false, NAT_RESTRICTED, kPublic, false, false},
        {"port restricted",
         [](auto& c) {
             c.mapping = kPublic;
             SilentChanges(c);
         },
         false, NAT_PORT_RESTRICTED, kPublic, false, false},
        {"restricted, no changed address",
         [](auto& c) {
             c.mapping = kPublic;
             c.alternate_mapping = kPublicOther;  // never asked
             c.changed_address = false;
             SilentChangeIp(c);
         },
         false, NAT_RESTRICTED, kPublic, false, false},
        {"port restricted, no changed address",
         [](auto& c) {
             c.mapping = kPublic;
             c.alternate_mapping = kPublicOther;
             c.changed_address = false;
             SilentChanges(c);
         },
         false, NAT_PORT_RESTRICTED, kPublic, false, false},
        {"symmetric",
         [](auto& c) {
             c.mapping = kPublic;
             c.alternate_mapping = kPublicOther;
             SilentChangeIp(c);
         },
         false, NAT_SYMMETRIC, kPublic, false, false},
        {"symmetric firewall", SilentChangeIp, true, NAT_SYMMETRIC_FIREWALL, kClientEndpoint, true,
         true},
        {"blocked", [](auto& c) { c.answer = {}; }, true, NAT_BLOCKED, {}, false, false},
    };
    for (const NatCase& c : cases) {
        SCOPED_TRACE(c.name);
        StunResponder::Config config = ResponderOn("127.0.11.100", "127.0.11.101");
        c.server(config);
        StunResponder server(config);
        ASSERT_TRUE(server.Started());

        bool preserve_port = false;
        bool hairpin = false;
        StunEndpoint mapped;
        int mapped_port = kPort;
        const int code = QuickClient(c.own_address)
                             .RunNatTest(server.Server(), false, &preserve_port, &hairpin, kPort,
                                         &mapped, &mapped_port, kClient);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(mapped, c.mapped);
        EXPECT_EQ(hairpin, c.hairpin);
        EXPECT_EQ(preserve_port, c.preserve_port);
        EXPECT_EQ(mapped_port, c.code == NAT_BLOCKED ? kPort : c.mapped.port);
        if (!config.changed_address) {
            EXPECT_EQ(server.Requests(StunResponder::kPlainAlternate), 0);
        }
    }
}

TEST(StunClientTest, AnswersThatDoNotFitTheirRequestChangeNothing) {
    struct Case {
        const char* name;
        Fault fault;
        bool own_address;
        int code;
    };
    const Case cases[] = {
        {"id altered after byte 0", Fault::kAlteredId, true, NAT_BLOCKED},
        {"id of no test", Fault::kForeignTestId, true, NAT_BLOCKED},
        {"error response", Fault::kErrorType, true, NAT_BLOCKED},
        {"answer from another port", Fault::kWrongSource, true, NAT_BLOCKED},
        // A server that ignores change requests must not pass for an open or full-cone path.
        {"change requests ignored, own address", Fault::kIgnoresChange, true,
         NAT_SYMMETRIC_FIREWALL},
        {"change requests ignored, behind a NAT", Fault::kIgnoresChange, false,
         NAT_PORT_RESTRICTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StunResponder::Config config = ResponderOn("127.0.12.100", "127.0.12.101");
        config.fault = c.fault;
        StunResponder server(config);
        ASSERT_TRUE(server.Started());
        StunEndpoint mapped;
        EXPECT_EQ(QuickClient(c.own_address)
                      .RunNatTest(server.Server(), false, nullptr, nullptr, kPort, &mapped, nullptr,
                                  "127.0.12.1"),
                  c.code);
        if (c.code == NAT_BLOCKED) {
            EXPECT_EQ(mapped, StunEndpoint{});
        }
    }
}

TEST(StunClientTest, TakenSecondPortFailsTheTest) {
    StunResponder server(ResponderOn("127.0.13.100", "127.0.13.101"));
    ASSERT_TRUE(server.Started());
    UniqueFd taken(StunSocket::Open(kPort + 1, 0, false, "127.0.13.1"));
    ASSERT_TRUE(taken.valid());

    ::testing::internal::CaptureStderr();
    const int code = QuickClient(true).RunNatTest(server.Server(), false, nullptr, nullptr, kPort,
                                                  nullptr, nullptr, "127.0.13.1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, NAT_FAILURE);
    EXPECT_NE(log.find("Some problem opening port/interface to send on"), std::string::npos);
    EXPECT_EQ(server.Requests(StunResponder::kPlain), 0);

    // The first port is free again for the next try.
    EXPECT_TRUE(UniqueFd(StunSocket::Open(kPort, 0, false, "127.0.13.1")).valid());
}

// Datagrams that answer nothing arrive faster than a pass lasts; the test still ends, by its
// passes or at the latest by its limit.
TEST(StunClientTest, StrayDatagramsCannotHoldTheTestOpen) {
    StunResponder::Config config = ResponderOn("127.0.17.100", "127.0.17.101");
    config.answer = {};
    StunResponder server(config);
    ASSERT_TRUE(server.Started());
    constexpr NatTestTimings kLimited{0ms, 25ms, 7, 1ms, 2s};
    StunClient client({kLimited, [](uint32_t) { return false; }});

    std::atomic<bool> done{false};
    std::thread flood([&] {
        UniqueFd sender(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.17.1", &target.sin_addr);
        const char stray[] = "not a STUN answer";
        while (!done) {
            for (int port : {kPort, kPort + 1}) {
                target.sin_port = htons(static_cast<uint16_t>(port));
                sendto(sender.get(), stray, sizeof stray, 0,
                       reinterpret_cast<const sockaddr*>(&target), sizeof target);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    // The flood stops only once the test has ended: ending at all is the point.
    const int code = client.RunNatTest(server.Server(), false, nullptr, nullptr, kPort, nullptr,
                                       nullptr, "127.0.17.1");
    done = true;
    flood.join();
    EXPECT_EQ(code, NAT_BLOCKED);
}

TEST(StunClientTest, VerboseRunTracesRequestsAnswersAndFlags) {
    StunResponder server(ResponderOn("127.0.14.100", "127.0.14.101"));
    ASSERT_TRUE(server.Started());
    ::testing::internal::CaptureStderr();
    QuickClient(true).RunNatTest(server.Server(), true, nullptr, nullptr, 0, nullptr, nullptr,
                                 "127.0.14.1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const char* line :
         {"About to send msg of len 28 to 127.0.14.100:", "Received message of type 257  id=1",
          "test I = true", "test II = true", "is nat  = false", "mapped IP same = true"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST(StunNatDetectionTest, SilentServerGivesBlockedAndTheLocalPortAfterTheFullWaits) {
    StunResponder::Config config = ResponderOn("127.0.15.100", "127.0.15.101");
    config.answer = {};
    StunResponder server(config);
    ASSERT_TRUE(server.Started());

    // The program's own pacing: a first wait of 0 ms and six of 150 ms, each followed by a round
    // of three requests 10 ms apart.
    StunResult result;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DetectNat("", server.ServerText(), result, kPort, "127.0.15.1", 3478));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 6 * 150ms + 7 * 3 * 10ms);
    EXPECT_EQ(result.nat_type, NAT_BLOCKED);
    EXPECT_EQ(result.mapped_address, "0.0.0.0");
    EXPECT_EQ(result.mapped_port, kPort);
    EXPECT_FALSE(result.hairpin);
    EXPECT_FALSE(result.preserve_port);
    EXPECT_GE(server.Requests(StunResponder::kPlain), 7);
}

TEST(StunNatDetectionTest, FillsTheResultFromTheTests) {
    StunResponder::Config config = ResponderOn("127.0.16.100", "127.0.16.101");
    config.mapping = kPublic;
    SilentChanges(config);
    StunResponder server(config);
    ASSERT_TRUE(server.Started());

    StunResult result;
    ASSERT_TRUE(
        DetectNat("", server.ServerText(), result, kPort, "127.0.16.1", 3478, QuickClient(false)));
    EXPECT_EQ(result.nat_type, NAT_PORT_RESTRICTED);
    EXPECT_EQ(result.mapped_address, "127.0.11.99");
    EXPECT_EQ(result.mapped_port, 40000);
    EXPECT_FALSE(result.preserve_port);

    // The configuration keeps the server text enciphered.
    std::string enciphered;
    EncryptToHexString(kDefaultConfigurationKey, server.ServerText(), enciphered);
    int port = 0;
    std::string address;
    ASSERT_TRUE(StunGetMappedAddress(kDefaultConfigurationKey, enciphered, "127.0.16.1", kPort + 10,
                                     port, address, QuickClient(false)));
    EXPECT_EQ(port, 40000);
    EXPECT_EQ(address, "127.0.11.99");
}

TEST(StunNatDetectionTest, UnusableServerTextLeavesTheOutputsAlone) {
    StunResult result;
    result.mapped_address = "kept";
    result.nat_type = NAT_FULL_CONE;
    int port = 17;
    std::string address = "kept";
    ::testing::internal::CaptureStderr();
    std::string enciphered_bad_port;
    EncryptToHexString(kDefaultConfigurationKey, "127.0.17.100:80", enciphered_bad_port);
    struct Case {
        std::string key;
        std::string text;
    };
    const Case cases[] = {
        {"", "127.0.17.100:80"},
        {"", "127.0.17.100:70000"},
        {"", ":5000"},
        {kDefaultConfigurationKey, enciphered_bad_port},
        {kDefaultConfigurationKey, "127.0.17.100:3478"},  // not enciphered
        {kDefaultConfigurationKey, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(DetectNat(c.key, c.text, result, kPort, "127.0.17.1", 3478)) << c.text;
        EXPECT_FALSE(StunGetMappedAddress(c.key, c.text, "127.0.17.1", kPort, port, address))
            << c.text;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.mapped_address, "kept");
    EXPECT_EQ(result.nat_type, NAT_FULL_CONE);
    EXPECT_EQ(port, 17);
    EXPECT_EQ(address, "kept");
}

}  // namespace
}  // namespace torvex
