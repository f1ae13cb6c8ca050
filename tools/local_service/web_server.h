#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/local_service/connection_gate.h"
#include "tools/local_service/service.h"

namespace torvex::local_service {

// Largest request body; a larger one is answered 413.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;

// HTTP/1.1 on one IPv4 address and port (libmicrohttpd), every answer with "Connection: close".
// A body announced with "Expect: 100-continue" gets its "100 Continue" at once. Connections come
// in through a ConnectionGate, within its limits, each served on the thread that accepted it.
class WebServer {
public:
    using Handler = std::function<HttpAnswer(const HttpCall&)>;

    explicit WebServer(const ConnectionLimits& limits = {});
    ~WebServer();

    // False when the address cannot be bound.
    bool Start(const std::string& address, uint16_t port, Handler handler);
    // The same over TLS, with a PEM certificate (chain) and its private key; false also when
    // they cannot be read or the library was built without TLS.
    bool StartTls(const std::string& address, uint16_t port, Handler handler,
                  const std::string& cert_file, const std::string& key_file);
    void Stop();

private:
    bool Listen(const std::string& address, uint16_t port, Handler handler, bool tls);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::local_service
