/*
 * Checks how the network library connects through SOCKS and HTTP proxies, chooses ports from text
 * lists and hands accepted connections to a callback. A proxy test first tells a fake proxy how to
 * answer, then applies the user's settings, then opens a connection, since the handshake runs
 * inside Open. Success is shown by an echo through the tunnel and by the requests the proxy
 * recorded, failure by a null handle and the last error. Settings stay with the user until they
 * are applied again, so later steps of a test build on earlier ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "im/net_last_error.h"
#include "im/port_list.h"
#include "tests/support/fake_proxies.h"
#include "tests/support/loopback_tcp_server.h"
#include "tests/support/net_library_fixture.h"

namespace torvex {
namespace {

using test::kNetProxyHost;
using test::kNetTestHost;
using ::testing::ElementsAre;

// Both proxies run in each test of this fixture; the user's settings decide which of them, if any,
// is used.
class NetProxyTest : public test::NetLibraryFixture {
protected:
    void SetUp() override {
        // The base goes first because RegisterUser already calls into the library.
        NetLibraryFixture::SetUp();
        user = RegisterUser("Proxied");
        ASSERT_TRUE(echo.Start());
        ASSERT_TRUE(socks.Start());
        ASSERT_TRUE(http.Start());
        // Names under .test are reserved and do not resolve in public DNS, so reaching the echo
        // server by this name shows that the proxy looked it up.
        socks.AddName("echo.test", kNetTestHost);
        http.AddName("echo.test", kNetTestHost);
    }

    void SetProxyAuth(const char* user_name, const char* password, int32_t dns_through_proxy) {
        UseProxyAuth(user, user_name, password);
        // The settings are read back after the credentials were set, so that applying the whole
        // record again changes only the DNS switch.
        NetUserSettings settings = Settings(user);
        settings.dns_through_proxy = dns_through_proxy;
        Apply(user, settings);
    }

    // Opens a connection to the echo server and has a word echoed through it.
    void ExpectEcho(const std::string& host) {
        NetHandle connection = Open(user, host, echo.Port());
        // A failed open leaves this helper before Send could use a null handle.
        ASSERT_NE(connection, nullptr) << LastError();
        EXPECT_EQ(Send(connection, "ping"), 4);
        EXPECT_EQ(Receive(connection, 4), "ping");
        Close(connection);
    }

    NetHandle user = nullptr;
    test::LoopbackTcpServer echo{kNetTestHost, test::EchoHandler()};
    test::FakeSocksProxy socks{kNetProxyHost};
    test::FakeHttpProxy http{kNetProxyHost};
};

TEST_F(NetProxyTest, Socks4SendsTheAddressAndSocks4aTheName) {
    UseProxy(user, NL_PROXY_SOCKS4, socks.Port());
    // SOCKS 4 carries a user name but has no password. With the DNS switch at 0 the proxy is given
    // an address, with 1 the host name.
    SetProxyAuth("someone", nullptr, 0);
    ExpectEcho(kNetTestHost);
    SetProxyAuth(nullptr, nullptr, 1);
    ExpectEcho("echo.test");

    const auto requests = socks.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].version, 4);
    EXPECT_EQ(requests[0].address, kNetTestHost);
    EXPECT_EQ(requests[0].port, echo.Port());
    EXPECT_EQ(requests[0].user, "someone");
    EXPECT_EQ(requests[1].name, "echo.test");
    // The name travels in place of a usable address, so the proxy records none.
    EXPECT_EQ(requests[1].address, "");
}

TEST_F(NetProxyTest, Socks4RefusalsMapToErrors) {
    UseProxy(user, NL_PROXY_SOCKS4, socks.Port());
    // 91 to 93 are the refusals SOCKS 4 defines. 17 is not a SOCKS 4 reply at all, so it counts as
    // bad data.
    const std::pair<uint8_t, uint32_t> cases[] = {{91, kNetErrorAccessDenied},
                                                  {92, kNetErrorSocksIdent},
                                                  {93, kNetErrorInvalidAccess},
                                                  {17, kNetErrorBadData}};
    for (const auto& [reply, error] : cases) {
        // The first argument is the SOCKS 4 reply, the second the SOCKS 5 one; 90 and 0 are their
        // success values.
        socks.SetReply(reply, 0);
        EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr) << int(reply);
        EXPECT_EQ(LastError(), error) << int(reply);
    }
}

TEST_F(NetProxyTest, Socks5AuthenticatesAndLeavesNamesToTheProxy) {
    UseProxy(user, NL_PROXY_SOCKS5, socks.Port());
    socks.SetMethod(2, "user", "secret");
    SetProxyAuth("user", "secret", 1);
    // The proxy's reply names another address; the connection stays the one asked for.
    ExpectEcho("echo.test");
    SetProxyAuth(nullptr, nullptr, 0);
    socks.SetMethod(0);
    ExpectEcho(kNetTestHost);

    const auto requests = socks.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // One method is offered at a time: 2, user name and password, when credentials are set, and 0,
    // no authentication, when they are not.
    EXPECT_THAT(requests[0].methods, ElementsAre(2));
    EXPECT_EQ(requests[0].user, "user");
    EXPECT_EQ(requests[0].password, "secret");
    EXPECT_EQ(requests[0].name, "echo.test");
    EXPECT_THAT(requests[1].methods, ElementsAre(0));
    EXPECT_EQ(requests[1].address, kNetTestHost);
}

TEST_F(NetProxyTest, Socks5RefusalsMapToErrors) {
    UseProxy(user, NL_PROXY_SOCKS5, socks.Port());
    // SOCKS 5 defines the failures 1 to 8. 9 lies beyond them and is treated as a malformed
    // answer.
    const std::pair<uint8_t, uint32_t> replies[] = {
        {1, kNetErrorGeneral},         {2, kNetErrorAccessDenied},   {3, kNetErrorNetUnreachable},
        {4, kNetErrorHostUnreachable}, {5, kNetErrorRefused},        {6, kNetErrorConnectTimeout},
        {7, kNetErrorNotSupported},    {8, kNetErrorInvalidAddress}, {9, kNetErrorBadData}};
    for (const auto& [reply, error] : replies) {
        socks.SetReply(90, reply);
        EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr) << int(reply);
        EXPECT_EQ(LastError(), error) << int(reply);
    }
    // The reply is set back to success so that the failures below can only come from the method
    // choice and the login.
    socks.SetReply(90, 0);
    // 0xFF is the proxy's way of saying that it accepts none of the offered methods.
    socks.SetMethod(0xFF);
    EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorSocksMethod);
    socks.SetMethod(2, "user", "secret");
    SetProxyAuth("user", "wrong", 0);
    EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorAccessDenied);
}

TEST_F(NetProxyTest, HttpConnectTunnelsAndARefusalFallsBackOnlyForKind3) {
    UseProxy(user, NL_PROXY_HTTPS, http.Port());
    ExpectEcho("echo.test");
    EXPECT_EQ(test::HeaderValue(http.Requests()[0].head, "Host"),
              "echo.test:" + std::to_string(echo.Port()));

    // The refusal stays in force for the rest of the test, so the later fallback happens in spite
    // of a proxy that still says 403.
    http.SetConnectStatus(403);
    EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorAccessDenied);
    const size_t echo_connections = echo.RemotePorts().size();

    // Kind 3 goes straight to the host it was asked for.
    UseProxy(user, NL_PROXY_HTTP, http.Port());
    ExpectEcho(kNetTestHost);
    // One more connection at the echo server is the direct one. The proxy's three requests are the
    // tunnel, the refusal and the attempt before the fallback, so kind 3 does ask the proxy first.
    EXPECT_EQ(echo.RemotePorts().size(), echo_connections + 1);
    EXPECT_EQ(http.Requests().size(), 3u);
}

TEST(PortListTest, NamesPortsAndRanges) {
    struct Case {
        const char* text;
        size_t count;
        int first;
        int last;
    };
    // A reversed range is turned round, so "10-5" gives the six ports 5 to 10. Port 0 is left out,
    // making "0-2" two ports, and an open range runs up to 65535. 70000 is skipped and reading
    // goes on to 80, but a letter ends the list, so "7 x 9" never reaches 9.
    const Case cases[] = {{"5000-5002, 6000", 4, 5000, 6000},
                          {"10-5", 6, 5, 10},
                          {"0", 0, 0, 0},
                          {"0-2", 2, 1, 2},
                          {"65535-", 1, 65535, 65535},
                          {"70000 80", 1, 80, 80},
                          {"7 x 9", 1, 7, 7},
                          {"", 0, 0, 0}};
    for (const Case& c : cases) {
        PortSet ports;
        EXPECT_EQ(ParsePortList(c.text, ports), c.count) << c.text;
        // An empty set has no first or last port, and the two scans would run past its ends.
        if (c.count > 0) {
            size_t first = 0;
            while (!ports.test(first)) {
                ++first;
            }
            size_t last = 65535;
            while (!ports.test(last)) {
                --last;
            }
            EXPECT_EQ(first, static_cast<size_t>(c.first)) << c.text;
            EXPECT_EQ(last, static_cast<size_t>(c.last)) << c.text;
        }
    }
}

// A port that nothing holds now.
uint16_t FreePort() {
    // Binding port 0 lets the system choose, and getsockname tells which port it chose. The socket
    // never listens or connects, so the port is free again once the descriptor closes.
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof(address);
    bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST_F(NetProxyTest, OutgoingAndIncomingPortsComeFromTheLists) {
    const uint16_t outgoing = FreePort();
    NetUserSettings settings = Settings(user);
    settings.specify_outgoing_ports = 1;
    const std::string outgoing_list = std::to_string(outgoing);
    settings.outgoing_ports = outgoing_list.c_str();
    Apply(user, settings);
    NetHandle connection = Open(user, kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    // The server accepts on its own time, so its list of remote ports is read only after the
    // connection has arrived there.
    ASSERT_TRUE(echo.WaitForConnections(1));
    EXPECT_EQ(echo.RemotePorts().back(), outgoing);
    Close(connection);

    const uint16_t incoming = FreePort();
    // With port 40000 the text is "x, 40000". Skipping three characters leaves "40000", while the
    // whole text stops at the "x" and names no port.
    const std::string incoming_list = "x, " + std::to_string(incoming);
    settings.specify_incoming_ports = 1;
    settings.incoming_ports = incoming_list.c_str() + 3;
    Apply(user, settings);
    NetBindRecord record{};
    record.size = sizeof(record);
    // The callback does nothing, but a bind without one is refused.
    record.callback = [](NetHandle, uint32_t, void*) {};
    NetHandle bind = reinterpret_cast<NetHandle>(Call("Netlib/BindPort", user, &record));
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(record.port, incoming);
    Close(bind);

    settings.incoming_ports = incoming_list.c_str();  // no port before the text
    Apply(user, settings);
    // The earlier bind wrote its port here. An empty list does not fall back to a port of the
    // system's choice: the bind fails as if all the ports were in use.
    record.port = 0;
    EXPECT_EQ(Call("Netlib/BindPort", user, &record), 0);
    EXPECT_EQ(LastError(), kNetErrorAddressInUse);
}

// What the accept callback was handed.
struct Accepted {
    // Guards the fields below, which the callback may write while the test waits for them.
    std::mutex mutex;
    std::condition_variable changed;
    NetHandle connection = nullptr;
    uint32_t remote = 0;
    void* argument = nullptr;

    // The library takes a plain function pointer, so the object comes back through the argument
    // registered with the bind.
    static void Callback(NetHandle connection, uint32_t remote, void* argument) {
        auto* self = static_cast<Accepted*>(argument);
        std::lock_guard lock(self->mutex);
        self->connection = connection;
        self->remote = remote;
        self->argument = argument;
        self->changed.notify_all();
    }
};

TEST_F(NetProxyTest, ABoundPortHandsEachConnectionToTheCallback) {
    Accepted accepted;
    NetBindRecord record{};
    record.size = sizeof(record);
    record.callback = &Accepted::Callback;
    record.argument = &accepted;
    NetHandle bind = reinterpret_cast<NetHandle>(Call("Netlib/BindPort", user, &record));
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bind), kNetBindTag);
    // The record asked for port 0, and the port really bound is written back into it.
    ASSERT_NE(record.port, 0);
    EXPECT_GE(Call("Netlib/GetSocket", reinterpret_cast<uintptr_t>(bind), 0), 0);

    platform::UniqueFd peer = test::ConnectTo(kNetTestHost, record.port);
    ASSERT_TRUE(peer.valid());
    {
        std::unique_lock lock(accepted.mutex);
        // The condition is tested before waiting, so a callback that ran earlier is not missed.
        // The limit turns a lost callback into a failure instead of a hang.
        ASSERT_TRUE(accepted.changed.wait_for(lock, std::chrono::seconds(10),
                                              [&] { return accepted.connection != nullptr; }));
    }
    EXPECT_EQ(accepted.remote >> 24, 127u);  // host byte order
    EXPECT_EQ(accepted.argument, &accepted);
    ASSERT_TRUE(test::WriteAll(peer.get(), "in"));
    EXPECT_EQ(Receive(accepted.connection, 2), "in");
    EXPECT_EQ(Send(accepted.connection, "out"), 3);
    char back[3];
    ASSERT_TRUE(test::ReadExactly(peer.get(), back, 3));
    EXPECT_EQ(std::string(back, 3), "out");
    // The accepted connection is a handle of its own and is closed apart from the bind.
    Close(accepted.connection);
    Close(bind);

    // A size between the short and the full record is refused.
    record.size = kNetBindRecordShortSize + 2;
    EXPECT_EQ(Call("Netlib/BindPort", user, &record), 0);
    record.size = kNetBindRecordShortSize;
    record.callback = nullptr;
    EXPECT_EQ(Call("Netlib/BindPort", user, &record), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
    // The callback is put back so that the missing incoming flag is what the last call fails on.
    record.callback = &Accepted::Callback;
    EXPECT_EQ(Call("Netlib/BindPort", RegisterUser("NoIncoming", NL_USER_OUTGOING), &record), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
}

}  // namespace
}  // namespace torvex
