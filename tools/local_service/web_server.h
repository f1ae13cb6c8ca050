#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/local_service/service.h"

namespace torvex::local_service {

// Largest request body; a larger one is answered 413.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;

// HTTP/1.1 on one IPv4 address and port (libmicrohttpd), every answer with "Connection: close".
// A body announced with "Expect: 100-continue" gets its "100 Continue" at once.
class WebServer {
public:
    using Handler = std::function<HttpAnswer(const HttpCall&)>;

    WebServer();
    ~WebServer();

    // False when the address cannot be bound.
    bool Start(const std::string& address, uint16_t port, Handler handler);
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::local_service
