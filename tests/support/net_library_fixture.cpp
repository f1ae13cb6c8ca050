#include "tests/support/net_library_fixture.h"

namespace torvex::test {

void NetLibraryFixture::SetUp() {
    ASSERT_TRUE(registry.Init());
    library.Start(registry);
}

void NetLibraryFixture::TearDown() {
    library.Stop();
    registry.Shutdown();
}

intptr_t NetLibraryFixture::Call(const char* service, uintptr_t wparam, intptr_t lparam) {
    return registry.CallService(service, wparam, lparam);
}

uint32_t NetLibraryFixture::LastError() {
    return static_cast<uint32_t>(Call("Netlib/GetLastError", 0, 0));
}

NetHandle NetLibraryFixture::RegisterUser(const char* module, uint32_t flags) {
    NetUserRegistration registration{};
    registration.size = sizeof(registration);
    registration.settings_module = module;
    registration.descriptive_name = module;
    registration.flags = flags;
    return reinterpret_cast<NetHandle>(
        Call("Netlib/RegisterUser", 0, reinterpret_cast<intptr_t>(&registration)));
}

NetUserSettings NetLibraryFixture::Settings(NetHandle user) {
    NetUserSettings settings{};
    settings.size = sizeof(settings);
    EXPECT_EQ(Call("Netlib/GetUserSettings", user, &settings), 1);
    return settings;
}

void NetLibraryFixture::Apply(NetHandle user, const NetUserSettings& settings) {
    EXPECT_EQ(Call("Netlib/SetUserSettings", user, &settings), 1);
}

void NetLibraryFixture::UseProxy(NetHandle user, int32_t kind, uint16_t port) {
    NetUserSettings settings = Settings(user);
    settings.use_proxy = 1;
    settings.proxy_type = kind;
    settings.proxy_server = kNetProxyHost;
    settings.proxy_port = port;
    Apply(user, settings);
}

void NetLibraryFixture::UseProxyAuth(NetHandle user, const char* name, const char* password) {
    NetUserSettings settings = Settings(user);
    settings.use_proxy_auth = name ? 1 : 0;
    settings.proxy_auth_user = name;
    settings.proxy_auth_password = password;
    Apply(user, settings);
}

NetHandle NetLibraryFixture::Open(NetHandle user, const std::string& host, uint16_t port,
                                  uint32_t flags) {
    NetOpenRecord record{};
    record.size = kNetOpenRecordShortSize;
    record.host = host.c_str();
    record.port = port;
    record.flags = flags;
    return reinterpret_cast<NetHandle>(Call("Netlib/OpenConnection", user, &record));
}

intptr_t NetLibraryFixture::Send(NetHandle connection, std::string_view data, uint32_t flags) {
    NetBufferRecord buffer{const_cast<char*>(data.data()), static_cast<int32_t>(data.size()),
                           flags};
    return Call("Netlib/Send", connection, &buffer);
}

std::string NetLibraryFixture::Receive(NetHandle connection, size_t length) {
    std::string received;
    char chunk[4096];
    while (received.size() < length) {
        NetBufferRecord buffer{
            chunk, static_cast<int32_t>(std::min(sizeof(chunk), length - received.size())), 0};
        const intptr_t count = Call("Netlib/Recv", connection, &buffer);
        if (count <= 0) {
            break;
        }
        received.append(chunk, static_cast<size_t>(count));
    }
    return received;
}

void NetLibraryFixture::Close(NetHandle handle) {
    EXPECT_EQ(Call("Netlib/CloseHandle", reinterpret_cast<uintptr_t>(handle), 0), 1);
}

}  // namespace torvex::test
