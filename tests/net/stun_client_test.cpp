/*
 * Runs StunClient's NAT test, and the DetectNat and StunGetMappedAddress calls above it, against a
 * StunResponder on loopback addresses. A test sets the responder's Config (the mapping to report,
 * requests left unanswered, a fault), starts it, finds free local ports and compares the code and
 * outputs it gets back. The client's address check is replaced by a fixed answer, so one computer
 * can play both sides of a NAT. The Config has to be complete before the responder is built from
 * it.
 */
#include "net/stun_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/hex_text.h"
#include "net/stun_nat_detection.h"
#include "net/stun_socket.h"
#include "platform/unique_fd.h"
#include "tests/support/stun_responder.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using Fault = StunResponder::Fault;

// Waits that a loaded machine still meets: the responder thread may be kept from running for a
// good while, and a late answer would pass for silence.
constexpr NatTestTimings kPatient{0ms, 200ms, 7, 1ms};

// Each test has loopback addresses of its own, so that tests running side by side cannot take
// each other's ports.
constexpr uint32_t kPublicAddress = 0x7F000B63;  // 127.0.11.99: nobody listens there
// Both endpoints have the same address and differ only in port, 40000 against 40002, so the
// symmetric case shows that another port alone counts as another mapping.
const StunEndpoint kPublic{40000, kPublicAddress};
const StunEndpoint kPublicOther{40002, kPublicAddress};

uint32_t HostAddress(const std::string& dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted.c_str(), &address);
    return ntohl(address.s_addr);
}

// A port p that is free on the address together with p + 1, for the test's socket pair. Not a
// fixed one: the same tests of other checkouts may run on this machine at the same time, and
// programs bound to every address take ports of 127.x addresses as well.
int FreePortPair(const std::string& address) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Port 0 lets the system pick a free port, and getsockname reads it back below.
        UniqueFd first(StunSocket::Open(0, 0, false, address));
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        if (!first.valid() ||
            getsockname(first.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            continue;
        }
        const int port = ntohs(bound.sin_port);
        // 65535 has no successor: port + 1 would wrap to 0 in uint16_t, which asks for an
        // arbitrary port and would pass as free. The second socket is a temporary and closes at
        // the end of this condition.
        if (port < 0xFFFF &&
            UniqueFd(StunSocket::Open(static_cast<uint16_t>(port + 1), 0, false, address))
                .valid()) {
            return port;
        }
    }
    // Zero is no port a bound socket can have, so it tells the caller that 100 tries found no
    // pair.
    return 0;
}

StunResponder::Config ResponderOn(const char* primary, const char* alternate) {
    StunResponder::Config config;
    config.primary = primary;
    config.alternate = alternate;
    return config;
}

// The fixed answer stands in for asking whether the mapped address is this computer's own. It is
// captured by value because the returned client keeps the function after this call has ended.
StunClient TestClient(bool own_address) {
    return StunClient({kPatient, [own_address](uint32_t) { return own_address; }});
}

// The responder counts a request when its thread has read it, which may come after the client
// has ended.
bool WaitForRequests(const StunResponder& server, StunResponder::Kind kind, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.Requests(kind) < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void SilentChangeIp(StunResponder::Config& c) {
    c.answer[StunResponder::kChangeIp] = false;
}

void SilentChanges(StunResponder::Config& c) {
    SilentChangeIp(c);
    c.answer[StunResponder::kChangePort] = false;
}

// One kind of NAT as a server makes it appear. Each case has the addresses 127.0.11.4b+1 (the
// client), +2 and +3 (the server) of its block b, so that the cases can run side by side.
struct NatCase {
    const char* name;
    int block;
    // Edits the Config before the responder starts. It gets the client's endpoint because the port
    // is found only at run time.
    std::function<void(StunResponder::Config&, const StunEndpoint& client)> server;
    bool own_address;  // whether the mapped address is this computer's
    int code;
    std::function<StunEndpoint(const StunEndpoint& client)> mapped;
    bool hairpin;
    bool preserve_port;
};

std::ostream& operator<<(std::ostream& out, const NatCase& c) {
    return out << c.name;
}

StunEndpoint TheClient(const StunEndpoint& client) {
    return client;
}

StunEndpoint ThePublicMapping(const StunEndpoint&) {
    return kPublic;
}

StunEndpoint NoMapping(const StunEndpoint&) {
    return {};
}

// With no mapping set, the responder reports the address the request came from, so the client sees
// itself as mapped to its own socket.
void AnswerAll(StunResponder::Config&, const StunEndpoint&) {}

void MapToPublic(StunResponder::Config& c, const StunEndpoint&) {
    c.mapping = kPublic;
}

// The code follows from the answers. No answer at all is blocked. An answered change of address is
// open when the mapped address is the computer's own and a full cone when it is not. If that
// change stays unanswered, an own address means a symmetric firewall; otherwise a second mapping
// from the alternate address means symmetric, and with one mapping the change of port separates
// restricted from port restricted.
const NatCase kNatCases[] = {
    // A mapping of the client's own socket makes the hairpin request come back to it.
    {"open", 0, AnswerAll, true, NAT_OPEN, TheClient, true, true},
    {"full_cone", 1, MapToPublic, false, NAT_FULL_CONE, ThePublicMapping, false, false},
    {"full_cone_keeping_the_port", 2,
     [](auto& c, const StunEndpoint& client) {
         // The port is kept and the address is not, so preserve_port is expected to be true while
         // the hairpin request goes to an address where nobody listens.
         c.mapping = StunEndpoint{client.port, kPublicAddress};
     },
     false, NAT_FULL_CONE,
     [](const StunEndpoint& client) {
         return StunEndpoint{client.port, kPublicAddress};
     },
     false, true},
    {"full_cone_that_hairpins", 3, AnswerAll, false, NAT_FULL_CONE, TheClient, true, true},
    {"full_cone_whatever_tests_III_and_I2_say", 4,
     [](auto& c, const StunEndpoint&) {
         // The change of address is still answered, which settles the full cone; the second
         // mapping and the silent change of port would point to other kinds but must not count.
         c.mapping = kPublic;
         c.alternate_mapping = kPublicOther;
         c.answer[StunResponder::kChangePort] = false;
     },
     false, NAT_FULL_CONE, ThePublicMapping, false, false},
    {"restricted", 5,
     [](auto& c, const StunEndpoint&) {
         c.mapping = kPublic;
         SilentChangeIp(c);
     },
     false, NAT_RESTRICTED, ThePublicMapping, false, false},
    {"port_restricted", 6,
     [](auto& c, const StunEndpoint&) {
         c.mapping = kPublic;
         SilentChanges(c);
     },
     false, NAT_PORT_RESTRICTED, ThePublicMapping, false, false},
    {"restricted_without_changed_address", 7,
     [](auto& c, const StunEndpoint&) {
         c.mapping = kPublic;
         c.alternate_mapping = kPublicOther;  // never asked
         c.changed_address = false;
         SilentChangeIp(c);
     },
     false, NAT_RESTRICTED, ThePublicMapping, false, false},
    {"port_restricted_without_changed_address", 8,
     [](auto& c, const StunEndpoint&) {
         c.mapping = kPublic;
         c.alternate_mapping = kPublicOther;
         c.changed_address = false;
         SilentChanges(c);
     },
     false, NAT_PORT_RESTRICTED, ThePublicMapping, false, false},
    {"symmetric", 9,
     [](auto& c, const StunEndpoint&) {
         // The same socket is seen as port 40000 from one server address and 40002 from the other:
         // a mapping that depends on the destination.
         c.mapping = kPublic;
         c.alternate_mapping = kPublicOther;
         SilentChangeIp(c);
     },
     false, NAT_SYMMETRIC, ThePublicMapping, false, false},
    {"symmetric_firewall", 10, [](auto& c, const StunEndpoint&) { SilentChangeIp(c); }, true,
     NAT_SYMMETRIC_FIREWALL, TheClient, true, true},
    {"blocked", 11, [](auto& c, const StunEndpoint&) { c.answer = {}; }, true, NAT_BLOCKED,
     NoMapping, false, false},
};

class StunNatKindTest : public ::testing::TestWithParam<NatCase> {};

TEST_P(StunNatKindTest, ClassifiesEachKindOfNat) {
    const NatCase& c = GetParam();
    const std::string client_address = "127.0.11." + std::to_string(4 * c.block + 1);
    const std::string primary = "127.0.11." + std::to_string(4 * c.block + 2);
    const std::string alternate = "127.0.11." + std::to_string(4 * c.block + 3);
    const int port = FreePortPair(client_address);
    ASSERT_NE(port, 0);
    const StunEndpoint client{static_cast<uint16_t>(port), HostAddress(client_address)};

    StunResponder::Config config = ResponderOn(primary.c_str(), alternate.c_str());
    c.server(config, client);
    StunResponder server(config);
    ASSERT_TRUE(server.Started());

    bool preserve_port = false;
    bool hairpin = false;
    StunEndpoint mapped;
    // Starts as the local port, which the blocked case expects to find here afterwards because no
    // answer brings a mapping.
    int mapped_port = port;
    const int code = TestClient(c.own_address)
                         .RunNatTest(server.Server(), false, &preserve_port, &hairpin, port,
                                     &mapped, &mapped_port, client_address);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(mapped, c.mapped(client));
    EXPECT_EQ(hairpin, c.hairpin);
    EXPECT_EQ(preserve_port, c.preserve_port);
    EXPECT_EQ(mapped_port, c.code == NAT_BLOCKED ? port : c.mapped(client).port);
    if (!config.changed_address) {
        EXPECT_EQ(server.Requests(StunResponder::kPlainAlternate), 0);
    }
}

// The case name becomes part of the test name, so it has to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, StunNatKindTest, ::testing::ValuesIn(kNatCases),
                         [](const ::testing::TestParamInfo<NatCase>& info) {
                             return std::string(info.param.name);
                         });

// A wrong answer has to count as no answer. The first four faults spoil the replies, which leaves
// the client blocked. With change requests ignored, the plain request still works, but replies to
// the change requests come from the unchanged address and port, so the result is the one that
// silence to them gives.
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
        const int port = FreePortPair("127.0.12.1");
        ASSERT_NE(port, 0);
        StunEndpoint mapped;
        EXPECT_EQ(TestClient(c.own_address)
                      .RunNatTest(server.Server(), false, nullptr, nullptr, port, &mapped, nullptr,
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
    const int port = FreePortPair("127.0.13.1");
    ASSERT_NE(port, 0);
    // RunNatTest needs the given port and the one after it. This socket holds the second one and
    // has to stay open until the run is over.
    UniqueFd taken(StunSocket::Open(static_cast<uint16_t>(port + 1), 0, false, "127.0.13.1"));
    ASSERT_TRUE(taken.valid());

    ::testing::internal::CaptureStderr();
    const int code = TestClient(true).RunNatTest(server.Server(), false, nullptr, nullptr, port,
                                                 nullptr, nullptr, "127.0.13.1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, NAT_FAILURE);
    EXPECT_NE(log.find("Some problem opening port/interface to send on"), std::string::npos);
    EXPECT_EQ(server.Requests(StunResponder::kPlain), 0);

    // The first port is free again for the next try.
    EXPECT_TRUE(
        UniqueFd(StunSocket::Open(static_cast<uint16_t>(port), 0, false, "127.0.13.1")).valid());
}

// Datagrams that answer nothing arrive faster than a pass lasts; the test still ends, by its
// passes or at the latest by its limit.
TEST(StunClientTest, StrayDatagramsCannotHoldTheTestOpen) {
    StunResponder::Config config = ResponderOn("127.0.17.100", "127.0.17.101");
    config.answer = {};
    StunResponder server(config);
    ASSERT_TRUE(server.Started());
    // Seven passes with a wait of 25 ms after the first, and a limit of 2 s on the whole test. A
    // stray reaches each port about once a millisecond, so a wait that began anew with each
    // datagram would not run out.
    constexpr NatTestTimings kLimited{0ms, 25ms, 7, 1ms, 2s};
    StunClient client({kLimited, [](uint32_t) { return false; }});
    const int port = FreePortPair("127.0.17.1");
    ASSERT_NE(port, 0);

    std::atomic<bool> done{false};
    std::thread flood([&done, port] {
        UniqueFd sender(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.17.1", &target.sin_addr);
        // With its NUL this is 18 bytes, shorter than the 20-byte STUN header, so it cannot be
        // parsed as a message.
        const char stray[] = "not a STUN answer";
        while (!done) {
            for (int to : {port, port + 1}) {
                target.sin_port = htons(static_cast<uint16_t>(to));
                sendto(sender.get(), stray, sizeof stray, 0,
                       reinterpret_cast<const sockaddr*>(&target), sizeof target);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    // The flood stops only once the test has ended: ending at all is the point.
    const int code = client.RunNatTest(server.Server(), false, nullptr, nullptr, port, nullptr,
                                       nullptr, "127.0.17.1");
    done = true;
    // The join comes before the function can return: the thread uses done by reference, and
    // destroying a thread that is still joinable ends the program.
    flood.join();
    EXPECT_EQ(code, NAT_BLOCKED);
}

TEST(StunClientTest, VerboseRunTracesRequestsAnswersAndFlags) {
    StunResponder server(ResponderOn("127.0.14.100", "127.0.14.101"));
    ASSERT_TRUE(server.Started());
    ::testing::internal::CaptureStderr();
    TestClient(true).RunNatTest(server.Server(), true, nullptr, nullptr, 0, nullptr, nullptr,
                                "127.0.14.1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Length 28 is the 20-byte header with one 8-byte CHANGE-REQUEST, type 257 is 0x0101, the
    // Binding Response, and id=1 is the test number that byte 0 of the id carries.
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
    const int port = FreePortPair("127.0.15.1");
    ASSERT_NE(port, 0);
    StunResult result;
    const auto start = std::chrono::steady_clock::now();
    // A silent server still gives true: blocked is a finding, unlike a server text that cannot be
    // used, which gives false.
    ASSERT_TRUE(DetectNat("", server.ServerText(), result, port, "127.0.15.1", 3478));
    // The lower bound comes to 900 ms of waits plus 210 ms for 21 requests, 1110 ms in all.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 6 * 150ms + 7 * 3 * 10ms);
    EXPECT_EQ(result.nat_type, NAT_BLOCKED);
    EXPECT_EQ(result.mapped_address, "0.0.0.0");
    EXPECT_EQ(result.mapped_port, port);
    EXPECT_FALSE(result.hairpin);
    EXPECT_FALSE(result.preserve_port);
    EXPECT_TRUE(WaitForRequests(server, StunResponder::kPlain, 7));
}

TEST(StunNatDetectionTest, FillsTheResultFromTheTests) {
    StunResponder::Config config = ResponderOn("127.0.16.100", "127.0.16.101");
    config.mapping = kPublic;
    SilentChanges(config);
    StunResponder server(config);
    ASSERT_TRUE(server.Started());

    StunResult result;
    const int port = FreePortPair("127.0.16.1");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(
        DetectNat("", server.ServerText(), result, port, "127.0.16.1", 3478, TestClient(false)));
    EXPECT_EQ(result.nat_type, NAT_PORT_RESTRICTED);
    EXPECT_EQ(result.mapped_address, "127.0.11.99");
    EXPECT_EQ(result.mapped_port, 40000);
    EXPECT_FALSE(result.preserve_port);

    // The configuration keeps the server text enciphered.
    std::string enciphered;
    EncryptToHexString(kDefaultConfigurationKey, server.ServerText(), enciphered);
    int mapped_port = 0;
    std::string address;
    // This call takes the key and the enciphered text and must reach the same server, which gives
    // the same fixed mapping whatever the client's port.
    ASSERT_TRUE(StunGetMappedAddress(kDefaultConfigurationKey, enciphered, "127.0.16.1",
                                     FreePortPair("127.0.16.1"), mapped_port, address,
                                     TestClient(false)));
    EXPECT_EQ(mapped_port, 40000);
    EXPECT_EQ(address, "127.0.11.99");
}

TEST(StunNatDetectionTest, UnusableServerTextLeavesTheOutputsAlone) {
    StunResult result;
    // The outputs start with values that no successful run here would give, so a write on a
    // refused text shows in the checks after the loop.
    result.mapped_address = "kept";
    result.nat_type = NAT_FULL_CONE;
    int port = 17;
    std::string address = "kept";
    ::testing::internal::CaptureStderr();
    std::string enciphered_bad_port;
    // Port 80 is below the lowest allowed port, 1024, so this text deciphers correctly and is
    // refused only afterwards.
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
        // No socket is opened for a text without a usable server.
        EXPECT_FALSE(DetectNat(c.key, c.text, result, 21000, "127.0.17.1", 3478)) << c.text;
        EXPECT_FALSE(StunGetMappedAddress(c.key, c.text, "127.0.17.1", 21000, port, address))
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
