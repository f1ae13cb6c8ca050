/*
 * Checks the library's HTTP handling at two levels. The functions that read answers and build
 * request heads run on plain strings and an in-memory stream that hands out its text in pieces of
 * a chosen size, so awkward cuts need no socket. The fixtures then make service calls against
 * loopback servers and compare what those peers recorded. The last tests reach an echo server
 * through a proxy that asks for Basic or NTLM credentials, where an open succeeds only after the
 * proxy has accepted them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/http_answer_reader.h"
#include "im/http_request_head.h"
#include "im/net_last_error.h"
#include "im/net_stream.h"
#include "tests/support/fake_proxies.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/loopback_tcp_server.h"
#include "tests/support/net_library_fixture.h"

namespace torvex {
namespace {

using test::kNetProxyHost;
using test::kNetTestHost;
using ::testing::HasSubstr;
using ::testing::Not;

// What the peer sent on each connection, once the library closed it; and a fixed answer that it
// sends first.
class RecordingServer {
public:
    // The handler keeps its own copy of the answer and reaches the members through `this`, so the
    // object must stay in place while the server runs.
    explicit RecordingServer(std::string answer = {})
        : server_(kNetTestHost, [this, answer](int fd) {
              test::WriteAll(fd, answer);
              // Blocks until the peer ends its side, so a test closes its connection before it
              // asks Received for the text. The mutex is taken only after this, which leaves it
              // free while the connection is open.
              std::string got = test::ReadToEnd(fd);
              std::lock_guard lock(mutex_);
              received_.push_back(std::move(got));
              changed_.notify_all();
          }) {}

    bool Start() { return server_.Start(); }
    uint16_t Port() const { return server_.Port(); }

    // What the next connection sent, in the order they ended.
    std::string Received(size_t index) {
        std::unique_lock lock(mutex_);
        // Waits at most ten seconds. If the connection has not ended by then, the result is an
        // empty string, so the comparison fails instead of the test hanging.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() > index; });
        return received_.size() > index ? received_[index] : std::string();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> received_;
    // Declared last, so it is built after the members its handler uses and destroyed before them.
    test::LoopbackTcpServer server_;
};

// The status, reason and header count are compared only when `error` is 0, so the failing cases
// leave them at their defaults.
struct AnswerCase {
    const char* what;
    std::string answer;
    uint32_t error;
    int32_t status = 0;
    std::string reason = {};
    size_t headers = 0;
};

// Every case read in one piece and byte by byte: the network may cut an answer anywhere.
TEST(HttpAnswerReaderTest, ReadsStatusLinesAndHeadersAndRefusesTheRest) {
    // Complete lines with wrong content mostly give kNetErrorBadData, while broken line ends, zero
    // bytes and too many lines give kNetErrorMalformed. A stream that ends between lines gives
    // kNetErrorEndOfStream, but one that ends inside a header line, as after "A: 1", is malformed.
    // The zero-byte case passes its length of 20, since the string would otherwise stop at the
    // zero.
    const std::vector<AnswerCase> cases = {
        {"an answer", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\nbody", 0, 200, "OK", 2},
        {"lower case, a longer reason", "http/1.0 404 Not Found\r\n\r\n", 0, 404, "Not Found"},
        {"version 2", "HTTP/2.0 200 OK\r\n\r\n", kNetErrorBadData},
        {"no reason", "HTTP/1.0 200\r\n\r\n", kNetErrorBadData},
        {"a blank for a reason", "HTTP/1.0 200 \r\n\r\n", kNetErrorBadData},
        {"status zero", "HTTP/1.0 000 Zero\r\n\r\n", kNetErrorBadData},
        {"not HTTP", "SIP/2.0 200 OK\r\n\r\n", kNetErrorBadData},
        {"an empty line", "\r\n", kNetErrorMalformed},
        {"bare line feeds", "HTTP/1.0 200 OK\n\n", kNetErrorMalformed},
        {"a zero byte", std::string("HTTP/1.0 200 O\0K\r\n\r\n", 20), kNetErrorMalformed},
        {"a status line that never ends", std::string(1100, 'H'), kNetErrorBufferTooSmall},
        {"nothing", "", kNetErrorEndOfStream},
        {"no header lines", "HTTP/1.0 200 OK\r\n", kNetErrorEndOfStream},
        {"a header without a colon", "HTTP/1.0 200 OK\r\nNoColon\r\n\r\n", kNetErrorBadData},
        {"a header line with a bare line feed", "HTTP/1.0 200 OK\r\nA: 1\n\r\n",
         kNetErrorMalformed},
        {"a head cut short", "HTTP/1.0 200 OK\r\nA: 1", kNetErrorMalformed},
        {"a header line that never ends", "HTTP/1.0 200 OK\r\nA: " + std::string(5000, 'x'),
         kNetErrorBufferTooSmall},
        {"too many header lines",
         "HTTP/1.0 200 OK\r\n" +
             [] {
                 std::string lines;
                 // Builds H0 to H100. Each of the 101 lines is well formed by itself, so it is
                 // their number that is refused.
                 for (int i = 0; i < 101; ++i) {
                     lines += "H" + std::to_string(i) + ": v\r\n";
                 }
                 return lines + "\r\n";
             }(),
         kNetErrorMalformed},
    };
    for (const AnswerCase& c : cases) {
        // SIZE_MAX gives the whole text in one read; 1 also cuts between the carriage return and
        // the line feed. Reading uses the stream up, so each run gets a fresh stream and head.
        for (size_t piece : {SIZE_MAX, size_t{1}}) {
            MemoryStream stream(c.answer, piece);
            HttpAnswerHead head;
            EXPECT_EQ(ReadAnswerHead(stream, DeadlineIn(1000), head), c.error)
                << c.what << ", pieces of " << piece;
            if (c.error == 0) {
                EXPECT_EQ(head.status_line.status, c.status) << c.what;
                EXPECT_EQ(head.status_line.reason, c.reason) << c.what;
                EXPECT_EQ(head.headers.size(), c.headers) << c.what;
            }
        }
    }
}

TEST(HttpAnswerReaderTest, SplitsHeaderLinesAtTheFirstColonAndLeavesTheBody) {
    // The blanks around the name and value go, and the second colon stays in the value. A header
    // with nothing after its colon is accepted with an empty value.
    MemoryStream stream("HTTP/1.0 200 OK\r\nName :  value: more\r\nEmpty:\r\n\r\nthe body", 3);
    HttpAnswerHead head;
    ASSERT_EQ(ReadAnswerHead(stream, DeadlineIn(1000), head), 0u);
    ASSERT_EQ(head.headers.size(), 2u);
    EXPECT_EQ(head.headers[0].first, "Name");
    EXPECT_EQ(head.headers[0].second, "value: more");
    EXPECT_EQ(head.headers[1].second, "");
    // The reader must stop right after the blank line, even where a three-byte piece spans the end
    // of the head, or the body would lose its start.
    EXPECT_EQ(stream.Rest(), "the body");
}

TEST(HttpAnswerReaderTest, BodyLengthsAreBounded) {
    struct Case {
        const char* length;
        uint32_t error;
        std::optional<size_t> value;
    };
    // The limit passed below is 1024, so 1025 is the first length refused. "-1" must not turn into
    // a huge unsigned value, and the twenty nines exceed 64 bits and must not wrap into range.
    // Trailing blanks are allowed.
    const Case cases[] = {{"12", 0, 12},
                          {"12  ", 0, 12},
                          {"abc", kNetErrorMalformed, {}},
                          {"-1", kNetErrorMalformed, {}},
                          {"1025", kNetErrorMalformed, {}},
                          {"99999999999999999999", kNetErrorMalformed, {}}};
    for (const Case& c : cases) {
        HttpAnswerHead head;
        head.headers.emplace_back("content-length", c.length);
        std::optional<size_t> length;
        EXPECT_EQ(ContentLength(head, 1024, length), c.error) << c.length;
        EXPECT_EQ(length, c.value) << c.length;
    }
    // Starts with a value to show that a missing header clears it. A missing length is no error;
    // the caller sees an empty optional.
    std::optional<size_t> none = 5;
    EXPECT_EQ(ContentLength(HttpAnswerHead{}, 1024, none), 0u);
    EXPECT_FALSE(none);

    std::string body;
    // One byte more than the limit is enough to make the read fail.
    MemoryStream big(std::string(kMaxBodyUntilClose + 1, 'x'));
    EXPECT_EQ(ReadUntilClose(big, kMaxBodyUntilClose, DeadlineIn(1000), body),
              kNetErrorOutOfMemory);
}

TEST(HttpAnswerReaderTest, GatewayBodiesRunToTheirLengthOrTo2048Bytes) {
    struct Case {
        std::string stream;
        std::optional<size_t> length;
        uint32_t error;
        size_t size;
    };
    // A body cut short reports the end of the stream but keeps the five bytes that came, and a
    // length of 0 succeeds on an empty stream. With no length, reading ends at the close or at the
    // limit; 2048 is 682 pieces of three bytes plus two, so the limit falls inside a piece.
    const Case cases[] = {{"hello, more", 5, 0, 5},
                          {"short", 10, kNetErrorEndOfStream, 5},
                          {"", 0, 0, 0},
                          {std::string(5000, 'x'), std::nullopt, 0, kUnannouncedGatewayBody},
                          {"until close", std::nullopt, 0, 11}};
    for (const Case& c : cases) {
        MemoryStream stream(c.stream, 3);
        std::string body;
        EXPECT_EQ(ReadGatewayBody(stream, c.length, DeadlineIn(1000), body), c.error) << c.stream;
        EXPECT_EQ(body.size(), c.size) << c.stream;
    }
}

TEST(HttpRequestHeadTest, TheTargetFollowsTheFlagsAndTheProxy) {
    struct Case {
        uint32_t flags;
        bool proxied;
        const char* target;
    };
    // With kHttpPathUnlessProxied the path alone goes to a direct server and the full URL to a
    // proxy. kHttpPathOnly wins over the proxy, and with neither flag the full URL is sent even on
    // a direct connection.
    const Case cases[] = {
        {kHttpAddHost | kHttpPathUnlessProxied, false, "/a?b"},
        {kHttpAddHost | kHttpPathUnlessProxied, true, "http://example:81/a?b"},
        {kHttpPathOnly | kHttpPathUnlessProxied, true, "/a?b"},
        {kHttpAddHost, false, "http://example:81/a?b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestTarget("http://example:81/a?b", c.flags, c.proxied), c.target)
            << c.flags << " " << c.proxied;
    }
    // A URL without a path still needs a target, so "/" is used.
    EXPECT_EQ(RequestTarget("http://example", kHttpPathOnly, false), "/");
    EXPECT_EQ(UrlHostPart("http://example:81/a"), "example:81");
    // Text without a scheme, such as the gateway polls use, has no host part and gives an empty
    // string.
    EXPECT_EQ(UrlHostPart("G7"), "");
}

class NetHttpTest : public test::NetLibraryFixture {
protected:
    void SetUp() override {
        NetLibraryFixture::SetUp();
        user = RegisterUser("Http");
    }

    // An HTTP connection straight to the server.
    NetHandle OpenTo(uint16_t port) {
        NetHandle connection = Open(user, kNetTestHost, port, kNetOpenHttp);
        // A function that returns a value cannot use ASSERT_NE, so a failed open is recorded here
        // and the null handle still goes back to the test.
        EXPECT_NE(connection, nullptr);
        return connection;
    }

    // The URL, headers and data are local copies, which gives the request writable pointers that
    // hold until the call returns. The names and values inside the headers still belong to the
    // caller. The result is the number of bytes sent, or kNetFailure.
    intptr_t SendRequest(NetHandle connection, int32_t type, const char* url, uint32_t flags,
                         std::vector<NetHttpHeader> headers = {}, std::string data = {}) {
        std::string url_text = url;
        NetHttpRequest request{};
        request.size = sizeof(request);
        request.request_type = type;
        request.flags = flags;
        request.url = url_text.data();
        request.headers = headers.data();
        request.header_count = static_cast<int32_t>(headers.size());
        request.data = data.data();
        request.data_length = static_cast<int32_t>(data.size());
        return Call("Netlib/SendHttpRequest", connection, &request);
    }

    // Works on the user rather than on an open connection. It sets no flags or headers, so a Host
    // or User-Agent that the server sees was added by the library. The caller frees the answer
    // with Netlib/FreeHttpRequestStruct; a failure gives null.
    NetHttpRequest* Transaction(int32_t type, const std::string& url) {
        std::string url_text = url;
        NetHttpRequest request{};
        request.size = sizeof(request);
        request.request_type = type;
        request.url = url_text.data();
        return reinterpret_cast<NetHttpRequest*>(Call("Netlib/HttpTransaction", user, &request));
    }

    NetHandle user = nullptr;
};

TEST_F(NetHttpTest, RequestLinesAndHostFollowTheFlagsAndTheProxy) {
    RecordingServer server;
    ASSERT_TRUE(server.Start());
    const std::string url = "http://example/a";

    NetHandle direct = OpenTo(server.Port());
    EXPECT_GT(SendRequest(direct, kHttpGet, url.c_str(), kHttpAddHost | kHttpPathUnlessProxied), 0);
    Close(direct);
    EXPECT_EQ(server.Received(0), "GET /a HTTP/1.0\r\nHost: example\r\n\r\n");

    // Through an HTTP proxy (the server plays it) the line carries the full URL.
    UseProxy(user, NL_PROXY_HTTP, server.Port());
    // RecordingServer listens on kNetTestHost, so the proxy address is pointed there; the other
    // settings are read back and kept as they are.
    NetUserSettings settings = Settings(user);
    settings.proxy_server = kNetTestHost;
    Apply(user, settings);
    NetHandle proxied = OpenTo(server.Port());
    char host_name[] = "Host";
    char host_value[] = "given";
    // The caller brings its own Host header, so kHttpAddHost must not add a second: the expected
    // text has one Host line, with the value "given".
    EXPECT_GT(SendRequest(proxied, kHttpHead, url.c_str(), kHttpAddHost | kHttpPathUnlessProxied,
                          {{host_name, host_value}}),
              0);
    Close(proxied);
    EXPECT_EQ(server.Received(1), "HEAD http://example/a HTTP/1.0\r\nHost: given\r\n\r\n");
}

TEST_F(NetHttpTest, APostCarriesItsLengthAndDataAndOtherRequestsNoData) {
    RecordingServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(Call("Netlib/SetStickyHeaders", reinterpret_cast<uintptr_t>(user),
                   reinterpret_cast<intptr_t>("X-Sticky: 1")),
              0);
    char skipped_name[] = "X-Skipped";
    char name[] = "X-Given";
    char value[] = "yes";

    NetHandle post = OpenTo(server.Port());
    // The given headers come first, then the sticky one, and Content-Length last. X-Skipped has a
    // null value and is left out altogether.
    const std::string head = "POST /p HTTP/1.0\r\nX-Given: yes\r\nX-Sticky: 1\r\n";
    EXPECT_EQ(SendRequest(post, kHttpPost, "/p", 0, {{name, value}, {skipped_name, nullptr}},
                          "0123456789"),
              static_cast<intptr_t>(head.size() + 22 + 10));
    Close(post);
    EXPECT_EQ(server.Received(0), head + "Content-Length: 10\r\n\r\n0123456789");

    NetHandle get = OpenTo(server.Port());
    // Data given with a GET is dropped along with its length, so the expected text has no
    // Content-Length line.
    EXPECT_GT(SendRequest(get, kHttpGet, "/g", 0, {}, "ignored"), 0);
    Close(get);
    EXPECT_EQ(server.Received(1), "GET /g HTTP/1.0\r\nX-Sticky: 1\r\n\r\n");

    NetHandle bad = OpenTo(server.Port());
    EXPECT_EQ(SendRequest(bad, 5, "/g", 0), kNetFailure);
    // Read before the next request, which could set an error of its own.
    EXPECT_EQ(LastError(), kNetErrorBadArgument);
    EXPECT_EQ(SendRequest(bad, kHttpGet, "", 0), kNetFailure);
}

TEST_F(NetHttpTest, AnAnswersHeadIsReadAndItsBodyLeftForTheReceives) {
    // The second header has two blanks after its colon; both must be gone from the value.
    RecordingServer server("HTTP/1.1 200 OK\r\nA: 1\r\nB:  two\r\n\r\nrest");
    ASSERT_TRUE(server.Start());
    NetHandle connection = OpenTo(server.Port());
    auto* answer = reinterpret_cast<NetHttpRequest*>(
        Call("Netlib/RecvHttpHeaders", reinterpret_cast<uintptr_t>(connection), 0));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->request_type, 0);
    EXPECT_EQ(answer->result_code, 200);
    EXPECT_STREQ(answer->description, "OK");
    ASSERT_EQ(answer->header_count, 2);
    EXPECT_STREQ(answer->headers[1].name, "B");
    EXPECT_STREQ(answer->headers[1].value, "two");
    EXPECT_EQ(answer->connection, connection);
    // The server writes head and body together, so this receive shows that reading the head took
    // nothing past the blank line.
    EXPECT_EQ(Receive(connection, 4), "rest");
    // Frees only the answer; the connection it names stays open and is closed by itself
    // afterwards.
    EXPECT_EQ(Call("Netlib/FreeHttpRequestStruct", nullptr, answer), 1);
    Close(connection);
}

// Both connections are open before the first one fails, so the second would show any damage that
// spread beyond its own stream.
TEST_F(NetHttpTest, AMalformedAnswerFailsItsConnectionOnly) {
    RecordingServer broken("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n");
    RecordingServer fine("HTTP/1.0 204 Fine\r\n\r\n");
    ASSERT_TRUE(broken.Start());
    ASSERT_TRUE(fine.Start());
    NetHandle first = OpenTo(broken.Port());
    NetHandle second = OpenTo(fine.Port());
    EXPECT_EQ(Call("Netlib/RecvHttpHeaders", reinterpret_cast<uintptr_t>(first), 0), 0);
    EXPECT_EQ(LastError(), kNetErrorBadData);
    auto* answer = reinterpret_cast<NetHttpRequest*>(
        Call("Netlib/RecvHttpHeaders", reinterpret_cast<uintptr_t>(second), 0));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result_code, 204);
    Call("Netlib/FreeHttpRequestStruct", nullptr, answer);
}

TEST_F(NetHttpTest, ATransactionReadsTheBodyUntilTheServerCloses) {
    test::HttpStubServer server;
    server.SetAddress(kNetTestHost);
    ASSERT_TRUE(server.Start());
    // The announced length is shorter than what comes: the close ends the body, not the length.
    server.SetAnswer("/path", test::StubAnswer{200, "text/plain", "0123456789", 0, {}, false, 3});
    server.SetAnswer("/open", test::StubAnswer{200, "text/plain", "until close", 0, {}, true});

    NetHttpRequest* answer = Transaction(kHttpGet, server.BaseUrl() + "/path?x=1");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->result_code, 200);
    EXPECT_EQ(std::string(answer->data, answer->data_length), "0123456789");
    // A zero byte follows the body and is not counted in data_length, so the data can also be read
    // as a C string.
    EXPECT_EQ(answer->data[answer->data_length], '\0');
    Call("Netlib/FreeHttpRequestStruct", nullptr, answer);

    answer = Transaction(kHttpGet, server.BaseUrl() + "/open");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer->data, answer->data_length), "until close");
    Call("Netlib/FreeHttpRequestStruct", nullptr, answer);

    // The same path as before, but an answer to HEAD has no body, so the length must be 0.
    answer = Transaction(kHttpHead, server.BaseUrl() + "/path");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->data_length, 0);
    Call("Netlib/FreeHttpRequestStruct", nullptr, answer);

    const std::vector<test::StubRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/path?x=1");
    // The port is part of the Host value, here and in the proxied test below.
    EXPECT_EQ(requests[0].Header("Host"),
              std::string(kNetTestHost) + ":" + std::to_string(server.Port()));
    EXPECT_EQ(requests[0].Header("User-Agent"), "Torvex");
    EXPECT_EQ(requests[2].method, "HEAD");
}

TEST_F(NetHttpTest, ATransactionsBodyIsBounded) {
    test::HttpStubServer server;
    server.SetAddress(kNetTestHost);
    ASSERT_TRUE(server.Start());
    // One byte over the limit fails the whole transaction: no shortened body is handed out, and
    // the error is the one ReadUntilClose gives for the same excess.
    server.SetAnswer("/big",
                     test::StubAnswer{200, "text/plain", std::string(kMaxBodyUntilClose + 1, 'x')});
    EXPECT_EQ(Transaction(kHttpGet, server.BaseUrl() + "/big"), nullptr);
    EXPECT_EQ(LastError(), kNetErrorOutOfMemory);
}

TEST_F(NetHttpTest, AProxiedTransactionSendsTheFullUrlAndBasicCredentials) {
    test::HttpStubServer proxy;
    proxy.SetAddress(kNetProxyHost);
    ASSERT_TRUE(proxy.Start());
    proxy.SetHandler([](const test::StubRequest&) {
        return test::StubAnswer{200, "text/plain", "via proxy"};
    });
    UseProxy(user, NL_PROXY_HTTP, proxy.Port());
    UseProxyAuth(user, "user", "pass");

    // The proxy answers by itself, so the host "example" is never contacted; it shows only in the
    // target and the Host header.
    NetHttpRequest* answer = Transaction(kHttpGet, "http://example:8080/page");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer->data, answer->data_length), "via proxy");
    Call("Netlib/FreeHttpRequestStruct", nullptr, answer);
    const std::vector<test::StubRequest> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://example:8080/page");
    EXPECT_EQ(requests[0].Header("Host"), "example:8080");
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
}

// The challenge of MS-NLMP's examples: domain "Domain", server challenge 0123456789abcdef.
std::string NtlmChallenge() {
    std::string message("NTLMSSP\0", 8);
    // Numbers go out low byte first, and u32 sends its low half first, so 0x00008201 becomes 01 82
    // 00 00.
    auto u16 = [&](uint16_t v) {
        message.push_back(static_cast<char>(v & 0xFF));
        message.push_back(static_cast<char>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v & 0xFFFF));
        u16(static_cast<uint16_t>(v >> 16));
    };
    u32(2);
    // The length and then the maximum length, both in bytes: the six letters below take two bytes
    // each.
    u16(12);
    u16(12);
    u32(48);          // the domain's place
    u32(0x00008201);  // NTLM, OEM, request target
    message.append("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    message.append(16, '\0');  // reserved, no target information
    for (char c : std::string("Domain")) {
        message.push_back(c);
        message.push_back('\0');
    }
    return Base64Encode(message.data(), message.size());
}

// A security buffer of an NTLM message: its bytes.
std::string Field(const std::string& message, size_t header) {
    const auto length =
        static_cast<uint8_t>(message[header]) | static_cast<uint8_t>(message[header + 1]) << 8;
    const auto offset =
        static_cast<uint8_t>(message[header + 4]) | static_cast<uint8_t>(message[header + 5]) << 8;
    return message.substr(offset, length);
}

std::string Hex(const std::string& bytes) {
    std::string text;
    // The unsigned type matters: a signed 0xc4 would be widened to a negative int and printed as
    // ffffffc4.
    for (unsigned char c : bytes) {
        text += Format("%02x", c);
    }
    return text;
}

class NetProxyAuthTest : public NetHttpTest {
protected:
    // The base comes first because it registers `user`, and the proxy must be started before its
    // port goes into the settings.
    void SetUp() override {
        NetHttpTest::SetUp();
        ASSERT_TRUE(echo.Start());
        ASSERT_TRUE(proxy.Start());
        UseProxy(user, NL_PROXY_HTTPS, proxy.Port());
        UseProxyAuth(user, "User", "Password");
    }

    // Changes one field of the current settings, so the proxy and the credentials from SetUp stay
    // in force. It has to come before the Open that should use NTLM.
    void UseNtlm() {
        NetUserSettings settings = Settings(user);
        settings.use_proxy_auth_ntlm = 1;
        Apply(user, settings);
    }

    test::LoopbackTcpServer echo{kNetTestHost, test::EchoHandler()};
    test::FakeHttpProxy proxy{kNetProxyHost};
};

TEST_F(NetProxyAuthTest, ConnectCarriesBasicCredentials) {
    proxy.RequireBasic("Basic VXNlcjpQYXNzd29yZA==");
    NetHandle connection = Open(user, kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    // The text comes back only if the bytes pass through the proxy to the echo server and back, so
    // this proves the tunnel and not just the CONNECT.
    EXPECT_EQ(Send(connection, "tunnel"), 6);
    EXPECT_EQ(Receive(connection, 6), "tunnel");
    EXPECT_THAT(proxy.Requests()[0].head, HasSubstr("CONNECT " + std::string(kNetTestHost) + ":" +
                                                    std::to_string(echo.Port()) + " HTTP/1.0\r\n"));

    // The proxy now expects a different header from the one the user's credentials produce, so the
    // next open is refused.
    proxy.RequireBasic("Basic c29tZW9uZTplbHNl");
    EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorAccessDenied);
}

TEST_F(NetProxyAuthTest, NtlmAnswersTheProxysChallengeOnTheSameConnection) {
    UseNtlm();
    proxy.RequireNtlm(NtlmChallenge());
    NetHandle connection = Open(user, kNetTestHost, echo.Port());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(Send(connection, "ntlm"), 4);
    EXPECT_EQ(Receive(connection, 4), "ntlm");

    const std::vector<test::ProxyRequest> requests = proxy.Requests();
    // One open takes two requests: the first offers NTLM, and the second answers the challenge.
    ASSERT_EQ(requests.size(), 2u);
    // NTLM ties its handshake to one connection, so the first request asks for it to be kept open.
    // The second request is the last of the handshake and no longer asks.
    EXPECT_EQ(test::HeaderValue(requests[0].head, "Connection"), "Keep-Alive");
    std::string negotiate;
    ASSERT_TRUE(test::HeaderValue(requests[0].head, "Proxy-Authorization").rfind("NTLM ", 0) == 0);
    negotiate = Base64Decode(test::HeaderValue(requests[0].head, "Proxy-Authorization").substr(5));
    ASSERT_GE(negotiate.size(), 32u);
    // The length is given because the text holds zero bytes. After the signature comes the message
    // type, 1 here and 3 in the second request, low byte first.
    EXPECT_EQ(negotiate.substr(0, 12), std::string("NTLMSSP\0\x01\0\0\0", 12));
    // This first message carries its text in one byte per character, while the names in the later
    // one take two.
    EXPECT_EQ(Field(negotiate, 16), "User");

    const std::string authorization = test::HeaderValue(requests[1].head, "Proxy-Authorization");
    ASSERT_EQ(authorization.rfind("NTLM ", 0), 0u);
    const std::string authenticate = Base64Decode(authorization.substr(5));
    ASSERT_GE(authenticate.size(), 64u);
    EXPECT_EQ(authenticate.substr(0, 12), std::string("NTLMSSP\0\x03\0\0\0", 12));
    // MS-NLMP 4.2.2: the NTLMv1 response of "Password" to that challenge.
    EXPECT_EQ(Hex(Field(authenticate, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    // This domain comes from the proxy's challenge, not from the user's settings.
    EXPECT_EQ(Field(authenticate, 28), std::string("D\0o\0m\0a\0i\0n\0", 12));
    EXPECT_EQ(Field(authenticate, 36), std::string("U\0s\0e\0r\0", 8));
    EXPECT_THAT(requests[1].head, Not(HasSubstr("Keep-Alive")));
}

TEST_F(NetProxyAuthTest, AMalformedNtlmChallengeFailsTheConnection) {
    UseNtlm();
    std::string challenge = Base64Decode(NtlmChallenge());
    // Byte 12 is the low byte of the domain's length. With offset 48 the domain would end at 248,
    // but the message is only 60 bytes long.
    challenge[12] = static_cast<char>(200);  // a domain longer than the message
    proxy.RequireNtlm(Base64Encode(challenge.data(), challenge.size()));
    EXPECT_EQ(Open(user, kNetTestHost, echo.Port()), nullptr);
    EXPECT_EQ(LastError(), kNetErrorBadData);
    // The open gives up on reading the challenge, so no second request with a response is sent.
    EXPECT_EQ(proxy.Requests().size(), 1u);
}

}  // namespace
}  // namespace torvex
