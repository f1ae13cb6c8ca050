/*
 * Runs a plug-in's network session from end to end on loopback. A second thread registers a
 * network user, gives it a SOCKS5 proxy with a login, opens a connection by name, and sends and
 * receives, all through services called by their string names. The test thread starts the echo
 * server, the proxy and the host first, joins the plug-in thread before it stops the host, and
 * then checks the returned text and the name the proxy was asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "im/im_protocol_host.h"
#include "im/net_library_records.h"
#include "tests/support/fake_proxies.h"
#include "tests/support/loopback_tcp_server.h"
#include "tests/support/net_library_fixture.h"

namespace torvex {
namespace {

using test::kNetProxyHost;
using test::kNetTestHost;

// What a protocol plug-in does on its own thread with the host's registry: every step through a
// "Netlib/" service, records and handles as the plug-in interface passes them.
std::string PlugInEcho(ServiceRegistry& registry, uint16_t proxy_port, uint16_t echo_port) {
    // Services take two integer-sized arguments, so the addresses of the records travel as
    // numbers.
    auto call = [&](const char* service, const void* wparam, const void* lparam) {
        return registry.CallService(service, reinterpret_cast<uintptr_t>(wparam),
                                    reinterpret_cast<intptr_t>(lparam));
    };
    NetUserRegistration registration{};
    registration.size = sizeof(registration);
    registration.settings_module = "QM";
    registration.descriptive_name = "Test network";
    registration.flags = NL_USER_OUTGOING;
    auto* user = reinterpret_cast<NetHandle>(call("Netlib/RegisterUser", nullptr, &registration));
    if (!user) {
        return "no user";
    }
    NetUserSettings settings{};
    settings.size = sizeof(settings);
    // Reads the current settings first, so that fields not assigned below go back as they were.
    call("Netlib/GetUserSettings", user, &settings);
    settings.use_proxy = 1;
    settings.proxy_type = NL_PROXY_SOCKS5;
    settings.proxy_server = kNetProxyHost;
    settings.proxy_port = proxy_port;
    settings.use_proxy_auth = 1;
    settings.proxy_auth_user = "plugin";
    settings.proxy_auth_password = "secret";
    call("Netlib/SetUserSettings", user, &settings);

    NetOpenRecord open{};
    open.size = sizeof(open);
    open.host = "echo.test";
    open.port = echo_port;
    open.flags = kNetOpenTimeout;
    open.timeout = 10;
    auto* connection = reinterpret_cast<NetHandle>(call("Netlib/OpenConnection", user, &open));
    if (!connection) {
        return "no connection: " + std::to_string(call("Netlib/GetLastError", nullptr, nullptr));
    }
    char hello[] = "hello from the plug-in";
    // The array holds 22 characters and a terminating zero, so sizeof gives 23 and 22 bytes are
    // sent.
    NetBufferRecord out{hello, sizeof(hello) - 1, 0};
    call("Netlib/Send", connection, &out);
    std::string echoed;
    char buffer[64];
    // TCP may deliver the echo in pieces, so the loop gathers them. A count of zero or less ends
    // it early, and the shorter text then fails the comparison in the test.
    while (echoed.size() < sizeof(hello) - 1) {
        NetBufferRecord in{buffer, sizeof(buffer), 0};
        const intptr_t count = call("Netlib/Recv", connection, &in);
        if (count <= 0) {
            break;
        }
        echoed.append(buffer, static_cast<size_t>(count));
    }
    call("Netlib/CloseHandle", connection, nullptr);
    call("Netlib/CloseHandle", user, nullptr);
    return echoed;
}

TEST(NetlibPlugInTest, APlugInThreadReachesAnEchoServerThroughASocks5Proxy) {
    test::LoopbackTcpServer echo(kNetTestHost, test::EchoHandler());
    test::FakeSocksProxy proxy(kNetProxyHost);
    ASSERT_TRUE(echo.Start());
    ASSERT_TRUE(proxy.Start());
    proxy.SetMethod(2, "plugin", "secret");
    proxy.AddName("echo.test", kNetTestHost);

    ImProtocolHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.Registry().HasService("Netlib/OpenConnection"), 1);
    std::string echoed;
    std::thread plug_in([&] { echoed = PlugInEcho(host.Registry(), proxy.Port(), echo.Port()); });
    // The join ends the service calls before Stop and makes the write to echoed visible here.
    plug_in.join();
    host.Stop();

    EXPECT_EQ(echoed, "hello from the plug-in");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // The proxy was given the name and not an address, so resolving it was left to the proxy.
    EXPECT_EQ(proxy.Requests()[0].name, "echo.test");
    EXPECT_EQ(host.Registry().HasService("Netlib/OpenConnection"), 0);
}

}  // namespace
}  // namespace torvex
