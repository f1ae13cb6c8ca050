/*
 * Drives a connection in HTTP gateway mode against a stub that stands for both the proxy and the
 * plug-in's gateway. A test first fills `info`, and where needed the hooks and the answer, then
 * opens the gateway; the library calls back into the fixture during that open to fetch `info`, so
 * later changes would miss it. Sends and receives then run as service calls, and the tests judge
 * them by the text handed back and by the requests the stub recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "im/net_last_error.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/net_library_fixture.h"

namespace torvex {
namespace {

using test::kNetProxyHost;
using test::kNetTestHost;
using ::testing::ElementsAre;

// The HTTP gateway: a plug-in registered for it reaches its network through requests to the
// gateway's URLs, which go to the HTTP proxy (here the stub plays both).
class NetGatewayTest : public test::NetLibraryFixture {
protected:
    void SetUp() override {
        NetLibraryFixture::SetUp();
        current = this;
        gateway.SetAddress(kNetProxyHost);
        ASSERT_TRUE(gateway.Start());
        // The lambda looks up `answer` at each request, so a test can replace the member after
        // SetUp. The tests do so before they open the gateway, when no request has been made yet.
        gateway.SetHandler([this](const test::StubRequest& request) { return answer(request); });
    }

    // The base is torn down while `current` still points here, so a late call to Init would still
    // find its fixture; the pointer is cleared only afterwards.
    void TearDown() override {
        NetLibraryFixture::TearDown();
        current = nullptr;
    }

    // What the plug-in's gatewayInit names with "Netlib/SetHttpProxyInfo".
    void Configure(uint32_t flags, const char* get_url, int32_t get_sequence,
                   int32_t post_sequence = 1) {
        // The POST URL is fixed at "P"; a null get_url selects the mode in which sends wait for a
        // receive.
        info = NetGatewayInfo{sizeof(NetGatewayInfo), flags,        "P", get_url,
                              get_sequence,           post_sequence};
    }

    // Runs inside the open. `hello` is null when there was no hello request, and the status then
    // stays 0. The result of the service call is not looked at: a refused `info` shows as a null
    // handle from OpenGateway and in LastError.
    static int32_t Init(NetHandle connection, const NetOpenRecord*, NetHttpRequest* hello) {
        current->hello_status = hello ? hello->result_code : 0;
        current->Call("Netlib/SetHttpProxyInfo", connection, &current->info);
        return 1;
    }

    // Reads `wrap` and `unwrap` while it fills the registration, so a test must set them before
    // this call. The proxy settings must be applied before Open, since they lead the connection to
    // the stub; messenger.test appears in none of the request targets the tests expect.
    NetHandle OpenGateway(const char* hello_url = nullptr) {
        NetUserRegistration registration{};
        registration.size = sizeof(registration);
        registration.settings_module = "Gateway";
        registration.descriptive_name = "Gateway";
        registration.flags = NL_USER_OUTGOING | NL_USER_HTTP_GATEWAY;
        registration.gateway_user_agent = "GatewayAgent/1";
        registration.gateway_hello_url = hello_url;
        registration.gateway_wrap_send = wrap;
        registration.gateway_unwrap_recv = unwrap;
        registration.gateway_init = &NetGatewayTest::Init;
        NetHandle user = reinterpret_cast<NetHandle>(
            Call("Netlib/RegisterUser", 0, reinterpret_cast<intptr_t>(&registration)));
        UseProxy(user, NL_PROXY_HTTP, gateway.Port());
        return Open(user, "messenger.test", 1863);
    }

    // A negative count becomes the text "failed", and a count of zero gives an empty string.
    // Otherwise the buffer is cut to the bytes received, so a test can ask for more than an answer
    // holds.
    std::string ReceiveText(NetHandle connection, int32_t length, uint32_t flags = 0) {
        std::string buffer(static_cast<size_t>(length), '\0');
        NetBufferRecord record{buffer.data(), length, flags};
        const intptr_t count = Call("Netlib/Recv", connection, &record);
        return count < 0 ? "failed" : buffer.substr(0, static_cast<size_t>(count));
    }

    std::vector<std::string> Targets() {
        std::vector<std::string> targets;
        for (const test::StubRequest& request : gateway.Requests()) {
            targets.push_back(request.method + " " + request.target);
        }
        return targets;
    }

    // Init is a plain function without a context argument, so it reaches the running fixture
    // through this pointer. That allows one live fixture at a time.
    static inline NetGatewayTest* current = nullptr;
    NetGatewayInfo info{};
    int32_t hello_status = 0;
    NetGatewayWrapSend wrap = nullptr;
    NetGatewayUnwrapRecv unwrap = nullptr;
    test::HttpStubServer gateway;
    // By default an answer names the target it replies to, so the received text tells which
    // request brought it.
    std::function<test::StubAnswer(const test::StubRequest&)> answer =
        [](const test::StubRequest& request) {
            return test::StubAnswer{200, "application/octet-stream", "to " + request.target};
        };
};

// With numbering on and a start of 7, the first poll goes to "G" + "7". Taking its answer sends
// the next poll, G8, whose own answer is not taken here, so the list ends at two.
TEST_F(NetGatewayTest, PollsNumberTheGetUrlAndTheNextPollFollowsEachAnswer) {
    Configure(kGatewayNumberedGet, "G", 7);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(ReceiveText(connection, 100), "to G7");
    // The second poll may reach the stub after the receive has returned, so the test waits before
    // it reads the list.
    ASSERT_TRUE(gateway.WaitForRequests(2, 5000));
    EXPECT_THAT(Targets(), ElementsAre("GET G7", "GET G8"));

    const test::StubRequest poll = gateway.Requests()[0];
    EXPECT_EQ(poll.Header("User-Agent"), "GatewayAgent/1");
    EXPECT_EQ(poll.Header("Cache-Control"), "no-store, no-cache");
    EXPECT_EQ(poll.Header("Pragma"), "no-cache");
    EXPECT_FALSE(poll.HasHeader("Connection"));
}

// Each request moves both counters. They start at GET 7 and POST 1; the poll G7 makes them 8 and
// 2, the post P2 makes them 9 and 3, and so the next poll is G9 rather than G8.
TEST_F(NetGatewayTest, FlagFourAdvancesBothSequenceNumbers) {
    Configure(kGatewayNumberedGet | kGatewayNumberedPost | kGatewayAdvanceBoth, "G", 7, 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    // Waiting here fixes the recorded order: without it the post could be recorded ahead of the
    // first poll.
    ASSERT_TRUE(gateway.WaitForRequests(1, 5000));  // the first poll, sent by the set-up
    // With a GET URL a send is posted at once.
    EXPECT_EQ(Send(connection, "data"), 4);
    EXPECT_EQ(ReceiveText(connection, 100), "to G7");
    ASSERT_TRUE(gateway.WaitForRequests(3, 5000));
    EXPECT_THAT(Targets(), ElementsAre("GET G7", "POST P2", "GET G9"));
    const test::StubRequest post = gateway.Requests()[1];
    EXPECT_EQ(post.body, "data");
    EXPECT_EQ(post.Header("Connection"), "close");
}

// Each receive sends one POST with one queued send, so "abc" and "def" arrive in separate requests
// and are not joined. With no flags set the URL stays "P" both times.
TEST_F(NetGatewayTest, WithoutAGetUrlSendsWaitForTheNextRequest) {
    Configure(0, nullptr, 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(Send(connection, "abc"), 3);
    EXPECT_EQ(Send(connection, "def"), 3);
    EXPECT_TRUE(gateway.Requests().empty());

    EXPECT_EQ(ReceiveText(connection, 100), "to P");
    EXPECT_EQ(ReceiveText(connection, 100), "to P");
    const std::vector<test::StubRequest> requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "abc");
    EXPECT_EQ(requests[1].body, "def");
}

TEST_F(NetGatewayTest, AHelloComesFirstAndEmptyAnswersAreNotHandedOn) {
    answer = [](const test::StubRequest& request) {
        const std::string body = request.target == "http://gw.test/hello" ? "hi"
                                 : request.body == "first"                ? ""
                                                                          : "data";
        return test::StubAnswer{200, "application/octet-stream", body};
    };
    Configure(0, nullptr, 1);
    NetHandle connection = OpenGateway("http://gw.test/hello");
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(hello_status, 200);
    EXPECT_EQ(Send(connection, "first"), 5);
    EXPECT_EQ(Send(connection, "second"), 6);
    // One receive makes two posts: "first" gets an empty answer, which is passed over, and
    // "second" brings "data". The hello's "hi" was used up during the open and does not show here.
    EXPECT_EQ(ReceiveText(connection, 100), "data");
    EXPECT_THAT(Targets(), ElementsAre("GET http://gw.test/hello", "POST P", "POST P"));
    EXPECT_EQ(gateway.Requests()[0].Header("Host"), "gw.test");
}

// The plug-in's hooks: a send goes out behind "W:", an answer loses its first byte.
intptr_t WrapSend(NetHandle connection, const char* data, int32_t length, uint32_t flags,
                  NetSendFunction send) {
    std::string wrapped = "W:" + std::string(data ? data : "", static_cast<size_t>(length));
    NetBufferRecord record{wrapped.data(), static_cast<int32_t>(wrapped.size()), flags};
    return send(connection, &record) < 0 ? kNetFailure : length;
}

// Needs at least one byte to drop. The bytes move before the block shrinks, or the last one would
// be lost, and memmove is used because the ranges overlap. "Rreply" becomes "reply" with length 5.
char* UnwrapRecv(NetHttpRequest*, char* data, int32_t length, int32_t* result_length,
                 NetResizeFunction resize) {
    std::memmove(data, data + 1, static_cast<size_t>(length - 1));
    *result_length = length - 1;
    // The block may have moved, so the pointer from `resize` is what goes back. The size asked for
    // is kept at 1 or more, so an emptied answer still has a block.
    return static_cast<char*>(resize(data, static_cast<size_t>(std::max(length - 1, 1))));
}

TEST_F(NetGatewayTest, ThePlugInsHooksWrapSendsAndUnwrapAnswers) {
    wrap = &WrapSend;
    unwrap = &UnwrapRecv;
    answer = [](const test::StubRequest&) {
        return test::StubAnswer{200, "application/octet-stream", "Rreply"};
    };
    Configure(0, nullptr, 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(Send(connection, "x"), 1);
    EXPECT_EQ(ReceiveText(connection, 100), "reply");
    ASSERT_EQ(gateway.Requests().size(), 1u);
    EXPECT_EQ(gateway.Requests()[0].body, "W:x");
}

// Neither the 5000-byte body nor the 8192-byte buffer explains a result of 2048, so the limit must
// be the library's own for bodies without a length.
TEST_F(NetGatewayTest, AnAnswerWithoutALengthDeliversAtMost2048Bytes) {
    answer = [](const test::StubRequest&) {
        return test::StubAnswer{200, "application/octet-stream", std::string(5000, 'x'), 0, {},
                                true};
    };
    Configure(0, "G", 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(ReceiveText(connection, 8192).size(), 2048u);
}

TEST_F(NetGatewayTest, FailedAnswersAreRetriedThreeTimesThenHandedOn) {
    answer = [](const test::StubRequest&) { return test::StubAnswer{500, "text/plain", "busy"}; };
    Configure(0, "G", 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    // Drops what the open may have logged, so that the journal holds only the waits between
    // retries.
    clock.ClearJournal();
    EXPECT_EQ(ReceiveText(connection, 100), "busy");
    EXPECT_THAT(clock.Journal(), ElementsAre("sleep 5000", "sleep 5000", "sleep 5000"));
    // The first poll, three retries, and the poll that follows the answer taken.
    ASSERT_TRUE(gateway.WaitForRequests(5, 5000));
    EXPECT_EQ(gateway.Requests().size(), 5u);
}

// Three of the six bytes stay buffered after the first receive. Had the peek used them up, the
// last receive would have needed another answer, which starts with "abc".
TEST_F(NetGatewayTest, APeekLeavesTheBufferedBytesForTheNextReceive) {
    answer = [](const test::StubRequest&) {
        return test::StubAnswer{200, "application/octet-stream", "abcdef"};
    };
    Configure(0, "G", 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(ReceiveText(connection, 3), "abc");
    EXPECT_EQ(ReceiveText(connection, 3, kNetPeekFlag), "def");
    EXPECT_EQ(ReceiveText(connection, 3), "def");
}

TEST_F(NetGatewayTest, AnOversizedAnswerFailsTheReceive) {
    answer = [](const test::StubRequest&) {
        // Announces 1 << 30 bytes (1,073,741,824) but carries one, so the receive has to fail on
        // the announced length.
        return test::StubAnswer{
            200, "application/octet-stream", "x", 0, {}, false, size_t{1} << 30};
    };
    Configure(0, "G", 1);
    NetHandle connection = OpenGateway();
    ASSERT_NE(connection, nullptr) << LastError();
    EXPECT_EQ(ReceiveText(connection, 100), "failed");
    EXPECT_EQ(LastError(), kNetErrorMalformed);
}

TEST_F(NetGatewayTest, SetUpNeedsAPostUrl) {
    // Filled by hand because Configure always gives a POST URL. A GET URL alone is not enough for
    // the set-up.
    info = NetGatewayInfo{sizeof(NetGatewayInfo), 0, nullptr, "G", 1, 1};
    EXPECT_EQ(OpenGateway(), nullptr);
    EXPECT_EQ(LastError(), kNetErrorMalformed);
}

}  // namespace
}  // namespace torvex
