#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_tcp_server.h"

namespace torvex::test {

// What a fake proxy read of one request.
struct ProxyRequest {
    int version = 0;      // 4 or 5 for SOCKS; 0 for HTTP
    uint16_t port = 0;    // the target's port
    std::string address;  // the target's dotted address, or "" when a name was sent
    std::string name;     // the host name the client left to the proxy
    std::string user;     // SOCKS 4 user id, or SOCKS 5 user
    std::string password;
    std::vector<uint8_t> methods;  // SOCKS 5 methods offered
    std::string head;              // HTTP: the request's head as it came
};

// What the fake proxies share: a server on a loopback address, the names they resolve
// themselves and the requests they read. Started by the test; stopped with the object.
class FakeProxy {
public:
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    bool Start() { return server_.Start(); }
    const std::string& Address() const { return server_.Address(); }
    uint16_t Port() const { return server_.Port(); }
    void AddName(std::string name, std::string address);
    std::vector<ProxyRequest> Requests() const;

protected:
    explicit FakeProxy(std::string address);
    virtual ~FakeProxy() = default;

    virtual void Serve(int fd) = 0;
    // Every derived destructor stops the server first: its handlers use the derived object.
    void Stop() { server_.Stop(); }
    // The address of a name told with AddName, or the host itself.
    std::string Resolve(const std::string& host) const;
    void Record(const ProxyRequest& request);

    mutable std::mutex mutex_;

private:
    std::map<std::string, std::string> names_;
    std::vector<ProxyRequest> requests_;
    LoopbackTcpServer server_;
};

// A SOCKS 4/4a and 5 proxy. It grants a connection by connecting to the target and relaying;
// or answers with the code it was given.
class FakeSocksProxy final : public FakeProxy {
public:
    explicit FakeSocksProxy(std::string address) : FakeProxy(std::move(address)) {}
    ~FakeSocksProxy() override { Stop(); }

    // SOCKS 4: 90 grants; SOCKS 5: 0 grants. Any other code is sent as it is.
    void SetReply(uint8_t socks4, uint8_t socks5);
    // SOCKS 5: the method the proxy picks (0 none, 2 user and password, 0xFF none acceptable);
    // with 2 only these credentials pass.
    void SetMethod(uint8_t method, std::string user = {}, std::string password = {});

private:
    void Serve(int fd) override;
    void ServeSocks4(int fd);
    void ServeSocks5(int fd);

    uint8_t socks4_reply_ = 90;
    uint8_t socks5_reply_ = 0;
    uint8_t method_ = 0;
    std::string user_;
    std::string password_;
};

// An HTTP proxy that tunnels CONNECT requests, and answers every other request with a fixed
// answer. It may ask for Basic or NTLM authentication first; the NTLM exchange keeps the
// connection, as NTLM needs.
class FakeHttpProxy final : public FakeProxy {
public:
    explicit FakeHttpProxy(std::string address) : FakeProxy(std::move(address)) {}
    ~FakeHttpProxy() override { Stop(); }

    // The status a CONNECT gets once authenticated; 200 tunnels to the target.
    void SetConnectStatus(int status);
    // Requests need "Proxy-Authorization" with exactly this value (e.g. "Basic dTpw").
    void RequireBasic(std::string value);
    // A type-1 token gets 407 with this challenge token and a short body; the next request
    // on the connection passes with any type-3 token.
    void RequireNtlm(std::string challenge);
    // The bytes that answer a request other than CONNECT; the proxy closes after them.
    void SetPlainAnswer(std::string answer);

private:
    void Serve(int fd) override;

    int connect_status_ = 200;
    std::string basic_;
    std::string challenge_;
    std::string plain_answer_ = "HTTP/1.0 200 OK\r\n\r\n";
};

// The value of a header in a request head ("" when absent); names compared without case.
std::string HeaderValue(const std::string& head, const std::string& name);

}  // namespace torvex::test
