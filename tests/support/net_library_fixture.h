#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "im/net_library.h"
#include "im/net_library_records.h"
#include "im/service_registry.h"
#include "tests/support/recording_net_clock.h"

namespace torvex::test {

// The loopback addresses of the network library's tests: 127.77.70.x.
inline constexpr char kNetTestHost[] = "127.77.70.1";
inline constexpr char kNetProxyHost[] = "127.77.70.2";
inline constexpr char kNetOtherHost[] = "127.77.70.3";

// A started registry with the network library in it, whose clock records its pauses. The tests
// reach the library only through its "Netlib/" services, as a plug-in does.
class NetLibraryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    intptr_t Call(const char* service, uintptr_t wparam, intptr_t lparam);
    template <typename Record>
    intptr_t Call(const char* service, NetHandle handle, Record* record) {
        return Call(service, reinterpret_cast<uintptr_t>(handle),
                    reinterpret_cast<intptr_t>(record));
    }
    uint32_t LastError();

    NetHandle RegisterUser(const char* module,
                           uint32_t flags = NL_USER_INCOMING | NL_USER_OUTGOING);
    NetUserSettings Settings(NetHandle user);
    void Apply(NetHandle user, const NetUserSettings& settings);
    // Sets the user's proxy: kind, the proxy at kNetProxyHost and the port.
    void UseProxy(NetHandle user, int32_t kind, uint16_t port);
    // Proxy authentication with these credentials; none for a null name.
    void UseProxyAuth(NetHandle user, const char* name, const char* password);

    NetHandle Open(NetHandle user, const std::string& host, uint16_t port, uint32_t flags = 0);
    intptr_t Send(NetHandle connection, std::string_view data, uint32_t flags = 0);
    // Receives until `length` bytes came, the peer closed or a receive failed.
    std::string Receive(NetHandle connection, size_t length);
    void Close(NetHandle handle);

    RecordingNetClock clock;
    ServiceRegistry registry;
    NetLibrary library{clock};
};

}  // namespace torvex::test
