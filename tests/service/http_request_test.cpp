#include "service/http_request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "service/form_body.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "tests/service/web_test_worker.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/test_certificate_authority.h"

namespace torvex {
namespace {

using test::HttpStubServer;
using test::StubAnswer;

constexpr uint32_t kWaitMs = 5000;

// A loopback port that nothing listens on.
uint16_t ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(UnwrapServiceAnswer, StripsOnlyTheEnvelopeAndTheAngleBrackets) {
    struct Case {
        std::string answer;
        std::string unwrapped;
    } cases[] = {
        {test::ReadFixture("service/pf_answer.xml"), "<torvex><PF/></torvex>"},
        {test::ServiceEnvelope("<torvex><N>a &lt; b</N></torvex>"),
         "<torvex><N>a &amp;lt; b</N></torvex>"},
        {"&lt;torvex&gt;&amp;&quot;&#39;&lt;/torvex&gt;", "<torvex>&amp;&quot;&#39;</torvex>"},
        {"<rss><item>plain</item></rss>", "<rss><item>plain</item></rss>"},
        {"<string xmlns=\"urn:other\">&lt;x/&gt;</string>", "<string xmlns=\"urn:other\"><x/>"},
        {"", ""},
    };
    for (auto& c : cases) {
        std::string text = c.answer;
        UnwrapServiceAnswer(text);
        EXPECT_EQ(text, c.unwrapped) << c.answer;
    }
}

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stub.Start());
        registry.Open(worker.worker);
    }

    // Starts an asynchronous request to the stub and registers it.
    HttpRequest* StartPost(const std::string& path, const std::string& body) {
        auto request = std::make_unique<HttpRequest>(WEB_ADD_GROUP, &worker.worker, true);
        request->SetUrl(stub.BaseUrl(), path);
        request->SetBody(body);
        EXPECT_TRUE(request->Start());
        HttpRequest* started = request.get();
        registry.Add(std::move(request));
        return started;
    }

    // Declared in this order so that requests end before the worker they post to.
    WebTestWorker worker;
    HttpRequestRegistry registry;
    HttpStubServer stub;
};

TEST_F(HttpRequestTest, PostCarriesTheBodyAndAgentAndReturnsOneUnwrappedCompletion) {
    stub.SetAnswer("/ws/add_group", {.body = test::ReadFixture("service/pf_answer.xml")});
    HttpRequest* request = StartPost("/ws/add_group", FormBody().Add("a", "1").Add("b", 2).Text());

    ASSERT_TRUE(worker.WaitFor(1, kWaitMs));
    const WebResponseCommand* done = worker.Response(0);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->GetType(), 89u);
    ASSERT_EQ(registry.Find(*done), request);
    EXPECT_TRUE(request->Succeeded());
    EXPECT_EQ(request->GetResponse(), "<torvex><PF/></torvex>");

    auto requests = stub.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::StubRequest& seen = requests[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/ws/add_group");
    EXPECT_EQ(seen.body, "a=1&b=2");
    EXPECT_EQ(seen.Header("User-Agent"), "torvex-Agent/1.0");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");

    // Removing ends the request's thread: had it posted twice, the second would be queued now.
    registry.Remove(request);
    worker.WaitFor(2, 100);
    EXPECT_EQ(worker.Count(), 1u);
}

TEST_F(HttpRequestTest, FormValuesWithSeparatorsArriveIntact) {
    const std::string tricky = "a&b=c+d %e_f/g";
    stub.SetAnswer("/ws/op", {.body = "ok"});
    StartPost("/ws/op", FormBody().Add("sid", tricky).Add("aid", "x").Text());
    ASSERT_TRUE(stub.WaitForRequests(1, kWaitMs));
    auto fields = stub.Requests()[0].FormFields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], std::make_pair(std::string("sid"), tricky));
    EXPECT_EQ(fields[1], std::make_pair(std::string("aid"), std::string("x")));
}

TEST_F(HttpRequestTest, GetOperationSendsNoBodyAndKeepsItsTag) {
    stub.SetAnswer("/feed.xml", {.body = "<rss/>"});
    ASSERT_TRUE(registry.Start({.type = WEB_REFRESH_FEED,
                                .url = stub.BaseUrl() + "/feed.xml",
                                .body = "not=sent",
                                .tag = "feed-7",
                                .ca_file = ""}));
    ASSERT_TRUE(worker.WaitFor(1, kWaitMs));
    HttpRequest* request = registry.Find(*worker.Response(0));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetTag(), "feed-7");
    EXPECT_EQ(request->GetRequestType(), WEB_REFRESH_FEED);
    EXPECT_EQ(request->GetResponse(), "<rss/>");

    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_TRUE(seen.body.empty());
    EXPECT_FALSE(seen.HasHeader("Content-Length"));
}

TEST_F(HttpRequestTest, FailedTransfersCompleteWithAnEmptyAnswer) {
    stub.SetAnswer("/error", {.status = 500, .body = "<torvex><PF/></torvex>"});
    stub.SetAnswer("/slow", {.body = "late", .delay_ms = 3000});
    stub.SetAnswer("/huge",
                   {.body = std::string(HttpRequest::kDefaultAnswerLimit + (1 << 20), 'x')});
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ws"},
        {"error status", stub.BaseUrl() + "/error"},
        {"time-out", stub.BaseUrl() + "/slow"},
        {"9 MiB answer", stub.BaseUrl() + "/huge"},
        {"not a web address", "file:///etc/hostname"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto request = std::make_unique<HttpRequest>(WEB_SIGNIN, &worker.worker, true);
        request->SetUrl(cases[i].url);
        request->SetTimeouts(1000, 300);
        ASSERT_TRUE(request->Start()) << cases[i].what;
        registry.Add(std::move(request));
        ASSERT_TRUE(worker.WaitFor(i + 1, kWaitMs)) << cases[i].what;
        HttpRequest* done = registry.Find(*worker.Response(i));
        ASSERT_NE(done, nullptr) << cases[i].what;
        EXPECT_FALSE(done->Succeeded()) << cases[i].what;
        EXPECT_EQ(done->GetResponse(), "") << cases[i].what;
    }
}

TEST(HttpRequestLimits, AnswersCarryingVoicemailOrPicturesGetALargerBound) {
    EXPECT_EQ(HttpRequest::AnswerLimitOf(WEB_SIGNIN), size_t{8} << 20);
    EXPECT_GT(HttpRequest::AnswerLimitOf(WEB_GET_VOICEMAIL), HttpRequest::kDefaultAnswerLimit);
    EXPECT_GT(HttpRequest::AnswerLimitOf(WEB_GET_PICTURES), HttpRequest::kDefaultAnswerLimit);
}

TEST_F(HttpRequestTest, CancelAllDuringASlowAnswerPostsNothing) {
    stub.SetAnswer("/slow", {.body = "late", .delay_ms = 1000});
    StartPost("/slow", "a=1");
    StartPost("/slow", "a=2");
    ASSERT_TRUE(stub.WaitForRequests(2, kWaitMs));

    registry.CancelAll();
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_FALSE(worker.WaitFor(1, 1500));
}

// The end of a session closes the registry: what was under way is cancelled, and nothing starts
// or is taken over until the next session opens it.
TEST_F(HttpRequestTest, AClosedRegistryCancelsAndTakesNothingUntilOpenedAgain) {
    stub.SetAnswer("/slow", {.body = "late", .delay_ms = 1000});
    stub.SetAnswer("/ws/x", {.body = "now"});
    StartPost("/slow", "a=1");
    ASSERT_TRUE(stub.WaitForRequests(1, kWaitMs));

    registry.Close();
    EXPECT_FALSE(registry.IsOpen());
    EXPECT_EQ(registry.Count(), 0u);
    WebRequestSpec spec;
    spec.type = WEB_ADD_GROUP;
    spec.url = stub.BaseUrl() + "/ws/x";
    EXPECT_FALSE(registry.Start(spec));
    // A slow one: a quick answer could come before the refused request is dropped.
    auto request = std::make_unique<HttpRequest>(WEB_SIGNIN, &worker.worker, true);
    request->SetUrl(stub.BaseUrl(), "/slow");
    ASSERT_TRUE(request->Start());
    EXPECT_FALSE(registry.Add(std::move(request)));
    EXPECT_FALSE(worker.WaitFor(1, 1500));

    registry.Open(worker.worker);
    ASSERT_TRUE(registry.Start(spec));
    ASSERT_TRUE(worker.WaitFor(1, kWaitMs));
    EXPECT_EQ(registry.Find(*worker.Response(0))->GetResponse(), "now");
}

TEST_F(HttpRequestTest, RegistryDeletesOnceAndRecognisesStaleCompletions) {
    stub.SetAnswer("/a", {.body = "A"});
    stub.SetAnswer("/b", {.body = "B"});
    HttpRequest* first = StartPost("/a", "");
    HttpRequest* second = StartPost("/b", "");
    ASSERT_TRUE(worker.WaitFor(2, kWaitMs));
    EXPECT_EQ(registry.Count(), 2u);

    const WebResponseCommand* of_first =
        worker.Response(0)->Request() == first ? worker.Response(0) : worker.Response(1);
    registry.Remove(first);
    registry.Remove(first);
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.Find(*of_first), nullptr);

    // A command naming a live request but carrying another request's serial is stale too.
    EXPECT_EQ(registry.Find(WebResponseCommand(second, second->Serial() + 1)), nullptr);
    EXPECT_EQ(registry.Find(WebResponseCommand(second, second->Serial()))->GetResponse(), "B");
}

TEST_F(HttpRequestTest, DeletingTheRegistryCancelsWhatIsStillRegistered) {
    stub.SetAnswer("/slow", {.body = "late", .delay_ms = 1000});
    {
        HttpRequestRegistry session;
        session.Open(worker.worker);
        auto request = std::make_unique<HttpRequest>(WEB_SIGNIN, &worker.worker, true);
        request->SetUrl(stub.BaseUrl(), "/slow");
        ASSERT_TRUE(request->Start());
        session.Add(std::move(request));
        ASSERT_TRUE(stub.WaitForRequests(1, kWaitMs));
    }
    EXPECT_FALSE(worker.WaitFor(1, 1500));
}

TEST_F(HttpRequestTest, RequestDeletedBeforeStartEndsItsWaitingThread) {
    auto request = std::make_unique<HttpRequest>(WEB_SIGNIN, &worker.worker, true);
    request.reset();
    auto ownerless = std::make_unique<HttpRequest>(WEB_SIGNIN, nullptr, true);
    EXPECT_FALSE(ownerless->Start());
}

TEST_F(HttpRequestTest, SynchronousRequestKeepsTheRawAnswerAndPostsNothing) {
    std::string raw = test::ServiceEnvelope("<torvex><NatIP>198.51.100.7</NatIP></torvex>");
    stub.SetAnswer("/ws/public_ip", {.body = raw});
    HttpRequest request(WEB_GET_PUBLIC_IP, nullptr, false);
    request.SetUrl(stub.BaseUrl(), "/ws/public_ip");
    ASSERT_TRUE(request.Start());
    EXPECT_TRUE(request.Succeeded());
    EXPECT_EQ(request.GetResponse(), raw);
    EXPECT_EQ(stub.Requests().at(0).method, "POST");
    EXPECT_FALSE(worker.WaitFor(1, 200));
}

TEST(HttpRequestTls, CertificatesAreVerifiedAgainstTheTrustedAuthorities) {
    test::TestCertificateAuthority authority;
    HttpStubServer stub;
    ASSERT_TRUE(stub.StartTls(authority.ServerCertFile(), authority.ServerKeyFile()));
    stub.SetAnswer("/ws/x", {.body = "secure"});

    HttpRequestRegistry registry;  // holds libcurl's TLS initialisation
    HttpRequest untrusted(WEB_GET_PUBLIC_IP, nullptr, false);
    untrusted.SetUrl(stub.BaseUrl(), "/ws/x");
    ASSERT_TRUE(untrusted.Start());
    EXPECT_FALSE(untrusted.Succeeded());
    EXPECT_EQ(untrusted.GetResponse(), "");
    EXPECT_TRUE(stub.Requests().empty());

    HttpRequest trusted(WEB_GET_PUBLIC_IP, nullptr, false);
    trusted.SetUrl(stub.BaseUrl(), "/ws/x");
    trusted.SetCaFile(authority.CaFile());
    ASSERT_TRUE(trusted.Start());
    EXPECT_TRUE(trusted.Succeeded());
    EXPECT_EQ(trusted.GetResponse(), "secure");
}

}  // namespace
}  // namespace torvex
