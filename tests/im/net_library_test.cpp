/*
 * Drives the network library as a plug-in would: it makes named "Netlib/" calls with integers,
 * handles and record pointers, then checks the result and the calling thread's last error. The
 * fixture's helpers wrap the common calls, so a typical connection test registers a user, opens a
 * connection to a local echo server through it and works on that handle. Failure has no single
 * value: some calls return 0, others kNetFailure, and SetStickyHeaders returns the error code
 * itself. The last error has to be read before the next call that may fail, which would replace
 * it.
 */
#include "im/net_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "im/net_last_error.h"
#include "tests/support/loopback_tcp_server.h"
#include "tests/support/net_library_fixture.h"

namespace torvex {
namespace {

using test::kNetTestHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The echo server is built with each test object but started only by the tests that connect. Those
// call StartEcho before they pass echo.Port() to Open.
class NetLibraryTest : public test::NetLibraryFixture {
protected:
    // A failed ASSERT returns from this helper alone, so the calling test still runs on after a
    // failed start.
    void StartEcho() { ASSERT_TRUE(echo.Start()); }

    test::LoopbackTcpServer echo{kNetTestHost, test::EchoHandler()};
};

// A port on the test address that nothing listens on.
uint16_t ClosedPort() {
    // The number comes from a server that really ran, so it is a valid port. Use it at once, since
    // the system may hand it to another socket later.
    test::LoopbackTcpServer server(kNetTestHost, [](int) {});
    EXPECT_TRUE(server.Start());
    const uint16_t port = server.Port();
    server.Stop();
    return port;
}

TEST_F(NetLibraryTest, UsersRegisterOncePerModuleAndNeedANameUnlessTheySayNot) {
    struct Case {
        const char* what;
        uint32_t size;
        const char* module;
        const char* name;
        uint32_t flags;
        uint32_t error;  // 0: registered
    };
    // All rows register with the same library, so their order matters: the second F is a duplicate
    // only because the first F stayed registered, and its different display name does not help. A
    // refused row breaks one rule and keeps the rest valid, so the error can be tied to that rule.
    const Case cases[] = {
        {"the wrong size", 44, "A", "A", NL_USER_OUTGOING, kNetErrorBadArgument},
        {"no module", sizeof(NetUserRegistration), nullptr, "B", 0, kNetErrorBadArgument},
        {"no name", sizeof(NetUserRegistration), "C", nullptr, 0, kNetErrorBadArgument},
        {"no name, no options", sizeof(NetUserRegistration), "D", nullptr, NL_USER_NO_OPTIONS, 0},
        {"a gateway without init", sizeof(NetUserRegistration), "E", "E", NL_USER_HTTP_GATEWAY,
         kNetErrorBadArgument},
        {"a first F", sizeof(NetUserRegistration), "F", "F", 0, 0},
        {"a second F", sizeof(NetUserRegistration), "F", "other", 0, kNetErrorDuplicate},
    };
    for (const Case& c : cases) {
        // Zeroing the record leaves what a row does not set null or 0, which is why the gateway
        // row has no init function.
        NetUserRegistration registration{};
        registration.size = c.size;
        registration.settings_module = c.module;
        registration.descriptive_name = c.name;
        registration.flags = c.flags;
        const intptr_t user =
            Call("Netlib/RegisterUser", 0, reinterpret_cast<intptr_t>(&registration));
        if (c.error == 0) {
            EXPECT_NE(user, 0) << c.what;
            // A handle is the address of an object whose first 32 bits are a tag for its kind.
            EXPECT_EQ(*reinterpret_cast<const uint32_t*>(user), kNetUserTag) << c.what;
        } else {
            EXPECT_EQ(user, 0) << c.what;
            EXPECT_EQ(LastError(), c.error) << c.what;
        }
    }
    EXPECT_EQ(Call("Netlib/RegisterUser", 0, 0), 0);
}

TEST_F(NetLibraryTest, SettingsStartFromTheDefaultsAndAreCopied) {
    NetHandle user = RegisterUser("Defaults");
    const NetUserSettings initial = Settings(user);
    EXPECT_EQ(initial.proxy_type, NL_PROXY_SOCKS5);
    EXPECT_EQ(initial.proxy_port, 1080);
    EXPECT_EQ(initial.dns_through_proxy, 1);
    // One sum checks five switches: a single switch set to 1 would make it 1.
    EXPECT_EQ(initial.use_proxy + initial.use_proxy_auth + initial.use_proxy_auth_ntlm +
                  initial.specify_incoming_ports + initial.specify_outgoing_ports,
              0);
    EXPECT_EQ(initial.proxy_server, nullptr);
    EXPECT_EQ(initial.proxy_auth_user, nullptr);
    EXPECT_EQ(initial.incoming_ports, nullptr);

    // A writable array, so that the caller's text can be changed after the settings were applied.
    char server[] = "proxy.example";
    NetUserSettings changed = initial;
    changed.proxy_server = server;
    changed.outgoing_ports = "5000-5002";
    Apply(user, changed);
    // The 12 characters and their null fit the 14-byte array. Had the library kept the caller's
    // pointer, the next read would show this text instead of "proxy.example".
    std::strcpy(server, "changed.afte");
    const NetUserSettings read = Settings(user);
    EXPECT_STREQ(read.proxy_server, "proxy.example");
    EXPECT_NE(read.proxy_server, server);
    EXPECT_STREQ(read.outgoing_ports, "5000-5002");

    NetUserSettings wrong = initial;
    // The other fields are the valid defaults, so the size alone causes the refusal.
    wrong.size = 56;
    EXPECT_EQ(Call("Netlib/SetUserSettings", user, &wrong), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
}

TEST_F(NetLibraryTest, UrlEncodingGivesATextThePlugInFrees) {
    auto* encoded = reinterpret_cast<char*>(
        Call("Netlib/UrlEncode", 0, reinterpret_cast<intptr_t>("a b/c\xE9")));
    // A space becomes "+", while the slash and the byte E9 become a percent sign and two
    // upper-case hex digits.
    ASSERT_NE(encoded, nullptr);
    EXPECT_STREQ(encoded, "a+b%2Fc%E9");
    // The text is released with the C library's free, so the library has to allocate it with the
    // matching allocator and not with new[].
    std::free(encoded);
    EXPECT_EQ(Call("Netlib/UrlEncode", 0, 0), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
}

TEST_F(NetLibraryTest, Base64EncodesIntoTheCallersBuffer) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    char out[8] = {};
    // Three bytes encode to four characters, and the terminating null makes five, the smallest
    // capacity that works here.
    NetBase64EncodeRecord record{out, 5, abc, 3};
    EXPECT_EQ(Call("Netlib/Base64Encode", nullptr, &record), 1);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(record.output_capacity, 5);

    // Room for the four characters but not for the null counts as too small.
    record.output_capacity = 4;
    EXPECT_EQ(Call("Netlib/Base64Encode", nullptr, &record), 0);
    EXPECT_EQ(LastError(), kNetErrorBufferTooSmall);
}

TEST_F(NetLibraryTest, Base64DecodesWholeGroupsAndRefusesBadText) {
    struct Case {
        const char* text;
        int32_t capacity;
        uint32_t error;
        // Compared only when error is 0.
        std::string bytes;
    };
    // Capacity is checked against decoded bytes: eight characters without padding give six bytes,
    // so 5 is too small. "YQ=" is not a whole group of four, "Y===" carries 6 bits and so not even
    // one byte, "=QYQ" has its padding in front, and "$" is outside the alphabet.
    const Case cases[] = {
        {"YQ==", 3, 0, "a"},
        {"YWI=", 3, 0, "ab"},
        {"YWJj", 3, 0, "abc"},
        {"YQ==YWJj", 6, 0, "a"},  // the padding ends the decoding
        {"YQ=", 3, kNetErrorBadData, ""},
        {"Y===", 3, kNetErrorBadData, ""},
        {"=QYQ", 3, kNetErrorBadData, ""},
        {"Y$Jj", 3, kNetErrorBadData, ""},
        {"YWJjYWJj", 5, kNetErrorBufferTooSmall, ""},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        NetBase64DecodeRecord record{c.text, static_cast<int32_t>(std::strlen(c.text)), out,
                                     c.capacity};
        const intptr_t result = Call("Netlib/Base64Decode", nullptr, &record);
        if (c.error != 0) {
            EXPECT_EQ(result, 0) << c.text;
            EXPECT_EQ(LastError(), c.error) << c.text;
            continue;
        }
        EXPECT_EQ(result, 1) << c.text;
        // output_capacity works both ways: it goes in as the room in the buffer and comes back as
        // the number of bytes decoded. For "YWI=" it goes in as 3 and returns as 2.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), record.output_capacity), c.bytes)
            << c.text;
    }
}

TEST_F(NetLibraryTest, HandlesOfAnotherKindAreRefused) {
    NetHandle user = RegisterUser("Kinds");
    // Its address can be read like a handle's, but it holds 0 where a handle holds its tag.
    int not_a_handle = 0;
    const auto user_value = reinterpret_cast<uintptr_t>(user);

    EXPECT_EQ(Call("Netlib/CloseHandle", reinterpret_cast<uintptr_t>(&not_a_handle), 0), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
    EXPECT_EQ(Call("Netlib/GetSocket", user_value, 0), kNetFailure);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
    EXPECT_EQ(Call("Netlib/SetPollingTimeout", user_value, 5), kNetFailure);
    // The result here is the error code itself, so 0 means success, the reverse of CloseHandle.
    EXPECT_EQ(Call("Netlib/SetStickyHeaders", reinterpret_cast<uintptr_t>(&not_a_handle), 0),
              kNetErrorBadArgument);
    EXPECT_EQ(Call("Netlib/SetStickyHeaders", user_value, 0), 0);
    char buffer[4];
    NetBufferRecord record{buffer, 4, 0};
    EXPECT_EQ(Call("Netlib/Recv", user, &record), kNetFailure);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);

    NetSelectRecord select{};
    select.size = sizeof(select);
    // A user has no socket to wait on. A wrong handle inside a list is reported as bad data, a
    // wrong record size as a bad argument.
    select.read[0] = user;
    EXPECT_EQ(Call("Netlib/Select", nullptr, &select), kNetFailure);
    EXPECT_EQ(LastError(), kNetErrorBadData);
    // The user handle is still in the list, so getting the bad argument error shows that the size
    // is checked before the lists.
    select.size = 788;
    EXPECT_EQ(Call("Netlib/Select", nullptr, &select), kNetFailure);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);

    // A request record of the plug-in's own is not an answer to free.
    char url[] = "http://example/";
    NetHttpRequest request{};
    request.size = sizeof(request);
    request.request_type = kHttpGet;
    request.url = url;
    EXPECT_EQ(Call("Netlib/FreeHttpRequestStruct", nullptr, &request), 0);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);

    // From here on the handle is stale, and its old value has to be refused like a foreign one.
    Close(user);
    EXPECT_EQ(Call("Netlib/CloseHandle", user_value, 0), 0);
    EXPECT_EQ(Call("Netlib/GetUserSettings", user, &select), 0);
}

TEST_F(NetLibraryTest, TheLastErrorBelongsToTheThread) {
    EXPECT_EQ(Call("Netlib/RegisterUser", 0, 0), 0);
    std::thread other([this] {
        // The main thread has already failed once, so a shared error would show up here as a bad
        // argument.
        EXPECT_EQ(LastError(), kNetErrorNone);
        RegisterUser("Twice");
        RegisterUser("Twice");
        EXPECT_EQ(LastError(), kNetErrorDuplicate);
    });
    // Joining first makes sure the other thread has set its duplicate error. The main thread must
    // still see its own older one.
    other.join();
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
}

TEST_F(NetLibraryTest, OpeningNeedsAnOutgoingUserAHostAndAPort) {
    StartEcho();
    NetHandle incoming_only = RegisterUser("In", NL_USER_INCOMING);
    NetHandle user = RegisterUser("Out");
    EXPECT_EQ(Open(incoming_only, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
    EXPECT_EQ(Open(user, kNetTestHost, 0), nullptr);
    EXPECT_EQ(Open(user, "", echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorBadArgument);

    // The arguments are all valid this time, so the attempt reaches the network and the system's
    // refusal is what gets reported.
    EXPECT_EQ(Open(user, kNetTestHost, ClosedPort()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorRefused);
}

TEST_F(NetLibraryTest, AConnectionSendsPeeksAndReceives) {
    StartEcho();
    NetHandle user = RegisterUser("Echo");
    NetHandle connection = Open(user, kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(connection), kNetConnectionTag);
    EXPECT_GE(Call("Netlib/GetSocket", reinterpret_cast<uintptr_t>(connection), 0), 0);

    NetSelectRecord quiet{};
    quiet.size = sizeof(quiet);
    // A timeout of 0 polls without waiting. Nothing has been sent yet, so no echo can be readable
    // and the count is 0.
    quiet.timeout_ms = 0;
    quiet.read[0] = connection;
    EXPECT_EQ(Call("Netlib/Select", nullptr, &quiet), 0);

    EXPECT_EQ(Send(connection, "hello"), 5);
    NetSelectRecord readable = quiet;
    readable.timeout_ms = 5000;
    EXPECT_EQ(Call("Netlib/Select", nullptr, &readable), 1);
    NetSelectExRecord both{};
    both.size = sizeof(both);
    both.timeout_ms = 5000;
    both.read[0] = connection;
    both.read[1] = connection;  // a socket counts once in each list
    both.write[0] = connection;
    // The read list names the connection twice and the write list once. The count is 1 + 1 = 2,
    // yet both read slots are marked ready.
    EXPECT_EQ(Call("Netlib/SelectEx", nullptr, &both), 2);
    EXPECT_EQ(both.read_ready[0], 1);
    EXPECT_EQ(both.read_ready[1], 1);
    EXPECT_EQ(both.write_ready[0], 1);
    EXPECT_EQ(both.except_ready[0], 0);

    // A peek leaves the bytes for the receive.
    char peeked[5] = {};
    NetBufferRecord peek{peeked, 1, kNetPeekFlag};
    EXPECT_EQ(Call("Netlib/Recv", connection, &peek), 1);
    EXPECT_EQ(peeked[0], 'h');
    EXPECT_EQ(Receive(connection, 5), "hello");
    Close(connection);
}

TEST_F(NetLibraryTest, ClosingAConnectionEndsAReceiveOnAnotherThread) {
    StartEcho();
    NetHandle connection = Open(RegisterUser("Waiting"), kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    // Starts at 1 so that a value of 0 or less can only have come from the receive.
    std::atomic<intptr_t> received{1};
    std::thread receiver([&] {
        char buffer[16];
        NetBufferRecord record{buffer, sizeof(buffer), 0};
        received = Call("Netlib/Recv", connection, &record);
    });
    // This shows that the server has the connection, not that the receiver is already inside Recv.
    // The close may therefore come before or during the receive, and both have to end it without
    // data.
    ASSERT_TRUE(echo.WaitForConnections(1));
    Close(connection);
    receiver.join();
    EXPECT_LE(received, 0);
}

TEST_F(NetLibraryTest, APacketReceiverCollectsBytesAndDropsWhatWasUsed) {
    StartEcho();
    NetHandle connection = Open(RegisterUser("Packets"), kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    auto* receiver = reinterpret_cast<NetHandle>(
        Call("Netlib/CreatePacketRecver", reinterpret_cast<uintptr_t>(connection), 8));
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(receiver), kNetPacketReceiverTag);

    NetPacketInfo info{};
    info.size = sizeof(info);
    info.timeout_ms = 5000;
    // One record serves all the calls: bytes_used goes in, and the buffer and bytes_available come
    // back. The buffer belongs to the receiver, so its bytes are copied out before the next call
    // moves them.
    auto more = [&](int32_t used) {
        info.bytes_used = used;
        return Call("Netlib/GetMorePackets", receiver, &info);
    };
    // Takes `used` bytes, then collects until `wanted` bytes wait.
    auto collect = [&](int32_t used, int32_t wanted) {
        // TCP may deliver the bytes in several pieces, so this repeats until enough wait or a call
        // fails. Only the first call passes `used`; repeating it would drop bytes that were never
        // read.
        for (intptr_t count = more(used); count > 0 && info.bytes_available < wanted;
             count = more(0)) {
        }
        return std::string(info.buffer, static_cast<size_t>(info.bytes_available));
    };
    ASSERT_EQ(Send(connection, "abcdefgh"), 8);
    EXPECT_EQ(collect(0, 8), "abcdefgh");
    EXPECT_EQ(info.buffer_size, 8);

    // Full, with nothing taken: the buffer starts afresh.
    ASSERT_EQ(Send(connection, "XY"), 2);
    EXPECT_EQ(collect(0, 2), "XY");

    // The first byte taken: the rest moves to the front.
    ASSERT_EQ(Send(connection, "Z"), 1);
    EXPECT_EQ(collect(1, 2), "YZ");

    info.timeout_ms = 50;
    // Both bytes are taken first, then nothing arrives within 50 ms. The call fails, but the bytes
    // stay dropped, so none are available afterwards.
    EXPECT_EQ(more(2), kNetFailure);
    EXPECT_EQ(LastError(), kNetErrorTimeout);
    EXPECT_EQ(info.bytes_available, 0);
    EXPECT_EQ(more(1), kNetFailure);  // more used than there is
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
}

// Counting from the library's start at 0 ms, the first attempt is noted at 0 and pauses until
// 1200. The second comes 1200 ms after that note and need not wait. After 999 ms more the third is
// too early and pauses. The fourth again profits from the pause before it, and the last comes
// exactly 1000 ms after the fourth, which is no longer within the second.
TEST_F(NetLibraryTest, ConnectionAttemptsWithinASecondPauseFirst) {
    StartEcho();
    NetHandle user = RegisterUser("Throttled");
    auto open = [&] { ASSERT_NE(Open(user, kNetTestHost, echo.Port()), nullptr); };
    // The library noted its start as an attempt.
    open();
    EXPECT_THAT(clock.Journal(), ElementsAre("sleep 1200"));
    // The attempt's time is noted before its pause.
    open();
    EXPECT_THAT(clock.Journal(), ElementsAre("sleep 1200"));
    clock.Advance(std::chrono::milliseconds(999));
    open();
    EXPECT_THAT(clock.Journal(), ElementsAre("sleep 1200", "sleep 1200"));
    // Clearing here lets the final check cover just the last two attempts.
    clock.ClearJournal();
    open();
    clock.Advance(std::chrono::milliseconds(1000));
    open();
    EXPECT_THAT(clock.Journal(), IsEmpty());
}

}  // namespace
}  // namespace torvex
