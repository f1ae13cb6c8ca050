/*
 * Runs the choice of sign-in facts, the ping helper, the host address lookup and the adapter views
 * against a ScriptedNetInfo, so no real network is touched. A test fills in adapters, hosts and
 * echo answers, calls the code, then reads the results and the echoes that the script recorded.
 * Adapter choice goes from the lone adapter, to the one of the default route, to the first usable
 * one whose gateway answers. The fixture gives each test a fresh script, but loops inside a test
 * share it and set again what they vary.
 */
#include "net/network_facts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/adapter_info.h"
#include "platform/headless/scripted_net_info.h"

namespace torvex {
namespace {

using platform::Adapter;
using platform::EchoReply;
using platform::EchoRequest;
using platform::ScriptedNetInfo;

// inet_addr gives network byte order, so destinations and reply addresses here compare in that
// form, not as host integers.
uint32_t Address(const char* dotted) {
    return inet_addr(dotted);
}

// An empty address or gateway leaves that list empty instead of adding an empty entry, which is
// how tests describe an adapter that has none. The DNS servers are the same for each adapter, so a
// test that must tell adapters apart by DNS sets its own.
Adapter MakeAdapter(std::string name, std::string address, std::string gateway) {
    Adapter adapter;
    adapter.name = std::move(name);
    if (!address.empty()) {
        adapter.addresses.push_back({address, "255.255.255.0"});
    }
    if (!gateway.empty()) {
        adapter.gateways.push_back(gateway);
    }
    adapter.dns_servers = {"192.0.2.53", "192.0.2.54"};
    return adapter;
}

// The "unset" values tell an output that was left alone from one that was written as empty.
struct Facts {
    bool chosen = false;
    std::string local = "unset", dns = "unset", gateway = "unset", domain = "unset";
};

Facts Find(ScriptedNetInfo& net) {
    Facts facts;
    facts.chosen = GetNetworkParameters(facts.local, facts.dns, facts.gateway, facts.domain, net);
    return facts;
}

class NetworkFactsTest : public ::testing::Test {
protected:
    NetworkFactsTest() { net_.domain = "corp.example"; }
    ScriptedNetInfo net_;
};

TEST_F(NetworkFactsTest, LoneAdapterIsChosenWithoutChecks) {
    // Neither an unusable address nor a silent gateway matters when there is only one adapter.
    for (const std::string address : {"0.0.0.0", ""}) {
        SCOPED_TRACE(address);
        net_.adapters = {MakeAdapter("eth0", address, "10.0.0.1")};
        const Facts facts = Find(net_);
        EXPECT_TRUE(facts.chosen);
        EXPECT_EQ(facts.local, "0.0.0.0");
        // Only the first of the adapter's two DNS servers is reported.
        EXPECT_EQ(facts.dns, "192.0.2.53");
        EXPECT_EQ(facts.gateway, "10.0.0.1");
        EXPECT_EQ(facts.domain, "corp.example");
    }
    EXPECT_TRUE(net_.echoes.empty());
}

TEST_F(NetworkFactsTest, OfSeveralTheFirstUsableAdapterWithAnAnsweringGatewayIsChosen) {
    // The first two adapters are passed over for their addresses alone, since their gateways are
    // among those that answer below. "silent" has a usable address but no answer, so eth1 wins;
    // eth2 would qualify too and loses only by its place in the list.
    net_.adapters = {MakeAdapter("lo-like", "127.0.0.1", "127.0.0.254"),
                     MakeAdapter("unplugged", "0.0.0.0", "10.9.9.1"),
                     MakeAdapter("silent", "10.1.0.5", "10.1.0.1"),
                     MakeAdapter("eth1", "10.2.0.5", "10.2.0.1"),
                     MakeAdapter("eth2", "10.3.0.5", "10.3.0.1")};
    // A server of its own shows that the DNS fact comes from the chosen adapter and not from the
    // first in the list.
    net_.adapters[3].dns_servers = {"10.2.0.53"};
    net_.answer = ScriptedNetInfo::AnsweredBy({"127.0.0.254", "10.9.9.1", "10.2.0.1", "10.3.0.1"});

    const Facts facts = Find(net_);
    EXPECT_TRUE(facts.chosen);
    EXPECT_EQ(facts.local, "10.2.0.5");
    EXPECT_EQ(facts.dns, "10.2.0.53");
    EXPECT_EQ(facts.gateway, "10.2.0.1");

    // Only the usable adapters' gateways were asked, in order, with the fixed echo.
    ASSERT_EQ(net_.echoes.size(), 2u);
    // The two echoes went to "silent" and eth1. The search stops at the first answer, so eth2's
    // gateway is not asked.
    EXPECT_EQ(net_.echoes[0].destination, Address("10.1.0.1"));
    const EchoRequest& echo = net_.echoes[1];
    EXPECT_EQ(echo.destination, Address("10.2.0.1"));
    EXPECT_EQ(echo.ttl, 10);
    EXPECT_EQ(echo.timeout_ms, 5000u);
    EXPECT_EQ(echo.tos, 0);
    EXPECT_FALSE(echo.dont_fragment);
    EXPECT_EQ(echo.data, std::vector<uint8_t>(32, 'E'));
}

TEST_F(NetworkFactsTest, TheAdapterOfTheDefaultRouteIsChosenWithoutAnyEcho) {
    net_.adapters = {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1"),
                     MakeAdapter("wlan0", "10.2.0.5", "10.2.0.1")};
    // With echoes unavailable, and wlan0 second in the list, only the default route can lead to
    // wlan0.
    net_.echo_available = false;  // a user without network rights
    net_.default_route_interface = "wlan0";
    const Facts facts = Find(net_);
    EXPECT_TRUE(facts.chosen);
    EXPECT_EQ(facts.local, "10.2.0.5");
    EXPECT_EQ(facts.gateway, "10.2.0.1");
    EXPECT_TRUE(net_.echoes.empty());

    // A routed adapter without a usable address leaves the choice to the echoes.
    net_.echo_available = true;
    net_.adapters[1] = MakeAdapter("wlan0", "0.0.0.0", "10.2.0.1");
    net_.answer = ScriptedNetInfo::AnsweredBy({"10.1.0.1"});
    EXPECT_EQ(Find(net_).local, "10.1.0.5");
}

TEST_F(NetworkFactsTest, EchoWithErrorStatusDoesNotQualifyAGateway) {
    net_.adapters = {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1"),
                     MakeAdapter("eth1", "10.2.0.5", "10.2.0.1")};
    net_.answer = [](const EchoRequest& request) {
        // Both gateways reply with the right address and data. Only the nonzero status
        // disqualifies the first, so a reply alone is not enough.
        const uint32_t status = request.destination == Address("10.1.0.1") ? 11013 : 0;
        return std::vector<EchoReply>{{request.destination, 3, status, request.data}};
    };
    EXPECT_EQ(Find(net_).local, "10.2.0.5");
}

TEST_F(NetworkFactsTest, WithoutAChosenAdapterOnlyTheDomainIsFilled) {
    // The first two cases need a second adapter, because a lone one would be chosen without an
    // echo; eth1 has no gateway that could be asked. The unreadable list holds a lone adapter that
    // would be chosen if it could be read.
    const struct {
        const char* name;
        bool readable;
        std::vector<Adapter> adapters;
        bool echo_available;
    } cases[] = {
        {"gateways silent",
         true,
         {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1"), MakeAdapter("eth1", "10.2.0.5", "")},
         true},
        {"echoes unavailable",
         true,
         {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1"), MakeAdapter("eth1", "10.2.0.5", "")},
         false},
        {"no adapters", true, {}, true},
        {"list unreadable", false, {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net_.adapters_readable = c.readable;
        net_.adapters = c.adapters;
        net_.echo_available = c.echo_available;
        const Facts facts = Find(net_);
        EXPECT_FALSE(facts.chosen);
        // The outputs keep their earlier values when nothing is chosen, so callers must go by the
        // return value. The domain does not depend on an adapter and is filled all the same.
        EXPECT_EQ(facts.local, "unset");
        EXPECT_EQ(facts.dns, "unset");
        EXPECT_EQ(facts.gateway, "unset");
        EXPECT_EQ(facts.domain, "corp.example");
    }
}

TEST_F(NetworkFactsTest, PingNeedsExactlyOneReplyCarryingTheDataSent) {
    const std::vector<uint8_t> sent(32, 'E');
    std::vector<uint8_t> altered = sent;
    // Only the last of the 32 bytes differs, so a comparison that stops early would let this reply
    // pass. The short reply below is likewise a correct beginning of the data.
    altered[31] = 'F';
    const EchoReply good{Address("10.0.0.1"), 7, 0, sent};
    const struct {
        const char* name;
        std::vector<EchoReply> replies;
    } failures[] = {
        {"no reply", {}},
        {"altered data", {{good.address, 7, 0, altered}}},
        {"data cut short", {{good.address, 7, 0, std::vector<uint8_t>(16, 'E')}}},
        {"two replies", {good, good}},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // The callback refers to the current case, so it is valid only within this pass; the next
        // pass, or the good answer after the loop, replaces it.
        net_.answer = [&c](const EchoRequest&) { return c.replies; };
        IcmpEchoResult result;
        // Starting from 0, the value that success leaves, shows that the failing call itself
        // writes the unreachable status.
        result.status = 0;
        EXPECT_FALSE(PingHost("10.0.0.1", result, 10, 5000, 32, 0, false, net_));
        EXPECT_EQ(PingLastError(), kPingUnexpectedReply);
        EXPECT_EQ(result.status, kEchoHostUnreachable);
    }

    net_.answer = [&good](const EchoRequest&) { return std::vector<EchoReply>{good}; };
    IcmpEchoResult result;
    ASSERT_TRUE(PingHost("10.0.0.1", result, 10, 5000, 32, 0, false, net_));
    EXPECT_EQ(result.address, good.address);
    EXPECT_EQ(result.round_trip_ms, 7u);
    EXPECT_EQ(result.status, 0u);

    // Being unable to send echoes has an error of its own, distinct from a reply that was wrong or
    // missing.
    net_.echo_available = false;
    EXPECT_FALSE(PingHost("10.0.0.1", result, 10, 5000, 32, 0, false, net_));
    EXPECT_EQ(PingLastError(), kPingNoIcmp);
}

TEST_F(NetworkFactsTest, PingResolvesNamesAndFailsOnUnknownOnes) {
    net_.hosts["gw.corp.example"] = Address("10.4.0.1");
    net_.answer = ScriptedNetInfo::AnsweredBy({"10.4.0.1"});
    IcmpEchoResult result;
    EXPECT_TRUE(PingHost("gw.corp.example", result, 64, 1000, 8, 0, true, net_));
    EXPECT_EQ(result.address, Address("10.4.0.1"));
    EXPECT_FALSE(PingHost("nowhere.corp.example", result, 64, 1000, 8, 0, true, net_));
    // The unknown name fails before an echo is sent, so only the first ping is recorded.
    EXPECT_EQ(net_.echoes.size(), 1u);
}

TEST_F(NetworkFactsTest, LocalHostAddressComesFromTheHostName) {
    std::string address = "unset";
    EXPECT_FALSE(GetLocalHostAddress(address, net_));  // host name unreadable
    net_.host_name = "desk";
    EXPECT_FALSE(GetLocalHostAddress(address, net_));  // does not resolve
    // Neither failure, an unreadable name or one that does not resolve, writes to the output.
    EXPECT_EQ(address, "unset");
    net_.hosts["desk"] = Address("172.16.5.9");
    EXPECT_TRUE(GetLocalHostAddress(address, net_));
    EXPECT_EQ(address, "172.16.5.9");
}

TEST_F(NetworkFactsTest, AdapterDetailsFillCurrentAddressAndAnswerEmptyPastTheEnd) {
    Adapter two = MakeAdapter("eth0", "10.1.0.5", "10.1.0.1");
    two.addresses.push_back({"10.1.0.6", "255.255.0.0"});
    net_.adapters = {two, MakeAdapter("wlan0", "", "")};
    std::vector<AdapterDetail> details;
    ASSERT_TRUE(GetAdapterDetails(details, net_));
    ASSERT_EQ(details.size(), 2u);
    // The current address and mask are those of the first entry; the second address is reached
    // only by index.
    EXPECT_EQ(details[0].current_address, "10.1.0.5");
    EXPECT_EQ(details[0].current_mask, "255.255.255.0");
    EXPECT_EQ(details[0].IpAddress(1), "10.1.0.6");
    EXPECT_EQ(details[0].IpAddress(2), "");
    EXPECT_EQ(details[0].DnsServer(1), "192.0.2.54");
    EXPECT_EQ(details[0].DnsServer(2), "");
    EXPECT_EQ(details[0].Gateway(1), "");
    EXPECT_EQ(details[1].current_address, "0.0.0.0");
    EXPECT_EQ(details[1].current_mask, "0.0.0.0");
    EXPECT_EQ(details[1].IpAddress(0), "0.0.0.0");
}

TEST(AdapterInfoTest, FollowsTheCarrierOfTheAdaptersOwningTheAddress) {
    ScriptedNetInfo net;
    Adapter secondary = MakeAdapter("eth1", "10.9.0.1", "");
    // eth1 owns the address only as its second one and is connected throughout, so it would show
    // up in the names and keep IsConnected true if later addresses counted.
    secondary.addresses.push_back({"10.1.0.5", "255.255.255.0"});  // not its first address
    net.adapters = {MakeAdapter("eth0", "10.1.0.5", "10.1.0.1"), secondary,
                    MakeAdapter("eth0.100", "10.1.0.5", "")};
    net.connected = {"eth0", "eth1"};

    AdapterInfo info("10.1.0.5", net);
    ASSERT_TRUE(info.Load());
    EXPECT_EQ(info.AdapterNames(), (std::vector<std::string>{"eth0", "eth0.100"}));
    EXPECT_TRUE(info.IsConnected());

    net.connected.erase("eth0");  // the cable is pulled
    // The carrier is asked for anew at each call, without another Load. One connected adapter
    // among the loaded names is enough, as eth0.100 shows next.
    EXPECT_FALSE(info.IsConnected());
    net.connected.insert("eth0.100");
    EXPECT_TRUE(info.IsConnected());

    net.adapters_readable = false;
    EXPECT_FALSE(AdapterInfo("10.1.0.5", net).Load());
}

}  // namespace
}  // namespace torvex
