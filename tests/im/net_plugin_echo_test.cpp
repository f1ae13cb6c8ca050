#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "im/im_account.h"
#include "im/im_protocol_host.h"
#include "im/net_last_error.h"
#include "tests/support/fake_proxies.h"
#include "tests/support/loopback_tcp_server.h"
#include "tests/support/net_library_fixture.h"
#include "tests/support/test_plugin_control.h"

namespace torvex {
namespace {

using test::kNetProxyHost;
using test::kNetTestHost;

// The tests' plug-in, loaded by an account of the program's plug-in host and signed in, reaches
// an echo server through a SOCKS 5 proxy with the host's network library: every step is a
// "Netlib/" call through its link table from its own thread, and a failure comes back as that
// thread's last error.
TEST(NetPluginEchoTest, TheLoadedPlugInEchoesThroughASocks5Proxy) {
    test::LoopbackTcpServer echo(kNetTestHost, test::EchoHandler());
    test::FakeSocksProxy proxy(kNetProxyHost);
    ASSERT_TRUE(echo.Start());
    ASSERT_TRUE(proxy.Start());
    proxy.SetMethod(2, "qm", "secret");
    proxy.AddName("echo.test", kNetTestHost);

    ImProtocolHost host;
    ASSERT_TRUE(host.Start());
    test::TestPlugin plugin(TORVEX_TEST_PLUGIN_DIR, 2);
    plugin.SetMode(test::kPluginAnswers);
    const int32_t unloads = plugin.Unloads();
    auto credentials = std::make_unique<ImCredentials>();
    credentials->login = "me@net";
    credentials->sign_in_status = kImSignInStatus[1];
    auto account = std::make_shared<ImAccount>(nullptr, 2, std::move(credentials),
                                               ImPluginOptions{TORVEX_TEST_PLUGIN_DIR});
    ASSERT_TRUE(account->LoadPlugin());
    account->SignIn();
    plugin.Sync();
    ASSERT_TRUE(account->IsSignedIn());

    const struct {
        const char* password;
        std::string answer;
    } cases[] = {
        {"secret", "hello from the plug-in"},
        {"wrong", "error " + std::to_string(kNetErrorAccessDenied)},
    };
    for (const auto& c : cases) {
        const test::PluginEchoRequest request{
            kNetProxyHost,           proxy.Port(), "qm", c.password, "echo.test", echo.Port(),
            "hello from the plug-in"};
        EXPECT_EQ(plugin.Echo(request), c.answer) << c.password;
    }
    account->Unload();
    host.Stop();

    const auto requests = proxy.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].user, "qm");
    EXPECT_EQ(requests[0].name, "echo.test");  // the proxy resolves the name
    EXPECT_EQ(requests[0].port, echo.Port());
    EXPECT_EQ(plugin.Unloads(), unloads + 1);
}

}  // namespace
}  // namespace torvex
