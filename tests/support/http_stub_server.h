#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace torvex::test {

// One request as the stub received it.
struct StubRequest {
    std::string method;                                        // "GET", "POST", ...
    std::string target;                                        // as sent: path and query
    std::string path;                                          // the target up to "?"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // The first header of that name (compared without regard to case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;

    // The fields of a form body, percent-decoded ("+" read as a blank), in order.
    std::vector<std::pair<std::string, std::string>> FormFields() const;
    // The first field of that key; empty when absent.
    std::string FormValue(std::string_view key) const;
};

// What the stub sends back.
struct StubAnswer {
    int status = 200;
    std::string content_type = "text/xml; charset=utf-8";
    std::string body;
    // Waits this long after reading the request before answering (cut short by Stop).
    uint32_t delay_ms = 0;
    // Further header lines, in order.
    std::vector<std::pair<std::string, std::string>> headers = {};
    // No Content-Length at all: the body ends with the connection.
    bool omit_length = false;
    // The Content-Length announced in place of the body's size.
    std::optional<size_t> announced_length = std::nullopt;
    // When set, the body's first split_at bytes are sent, then this runs, then the rest.
    size_t split_at = 0;
    std::function<void()> between = nullptr;
};

// The service document wrapped in the service's answer envelope, as the service sends it.
std::string ServiceEnvelope(std::string_view document);

// The text of a file under tests/fixtures/, e.g. ReadFixture("service/pf_answer.xml").
// Throws when the file cannot be read.
std::string ReadFixture(std::string_view relative_path);

// A small HTTP/1.1 server on a loopback address (127.0.0.1 unless SetAddress names another) for
// tests. It records every request and answers from the
// answers set per path (SetAnswer), else from the handler (SetHandler), else with 404. Each
// connection carries one request and is closed after the answer. Start and Stop belong to the
// test; the destructor stops it.
class HttpStubServer {
public:
    using Handler = std::function<StubAnswer(const StubRequest&)>;

    HttpStubServer();
    ~HttpStubServer();

    HttpStubServer(const HttpStubServer&) = delete;
    HttpStubServer& operator=(const HttpStubServer&) = delete;

    // The IPv4 address to listen on, set before Start.
    void SetAddress(std::string address) { address_ = std::move(address); }

    // Listens on a free loopback port. Writing to a peer that has gone must not end the test
    // program, so this also ignores SIGPIPE for the process.
    bool Start();
    // The same, speaking TLS with a certificate and key in PEM files
    // (see TestCertificateAuthority).
    bool StartTls(const std::string& cert_file, const std::string& key_file);
    // Closes the listener and every open connection and waits for their threads.
    void Stop();

    uint16_t Port() const { return port_; }
    // "http://<address>:<port>" (or https), without a trailing "/".
    std::string BaseUrl() const;

    void SetAnswer(std::string path, StubAnswer answer);
    void SetHandler(Handler handler);

    std::vector<StubRequest> Requests() const;
    // True once at least `count` requests have been received.
    bool WaitForRequests(size_t count, uint32_t timeout_ms) const;

private:
    struct Tls;
    class Connection;

    bool Listen();
    void AcceptLoop();
    void Serve(int fd);
    std::optional<StubRequest> ReadRequest(Connection& connection);
    StubAnswer AnswerFor(const StubRequest& request);
    // False when Stop cut the wait short.
    bool Pause(uint32_t ms);

    std::unique_ptr<Tls> tls_;
    std::string address_ = "127.0.0.1";
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::thread> connections_;
    std::vector<int> open_fds_;
    std::map<std::string, StubAnswer> answers_;
    Handler handler_;
    std::vector<StubRequest> requests_;
};

}  // namespace torvex::test
