#pragma once

#include <cstdint>

#include "commands/core_command.h"

namespace torvex {

class HttpRequest;

// Carries a finished asynchronous web request back to the command worker. It does not own the
// request: the request registry does. A reset may cancel and delete the request while this
// command is still queued, so the handler asks the registry for the live request
// (HttpRequestRegistry::Find) instead of reading the pointer directly.
class WebResponseCommand : public CoreCommand {
public:
    WebResponseCommand(HttpRequest* request, uint64_t serial)
        : CoreCommand(CMD_WEB_RESPONSE), request_(request), serial_(serial) {}

    HttpRequest* Request() const { return request_; }
    // Tells this request apart from a later one that happens to reuse its address.
    uint64_t Serial() const { return serial_; }

private:
    HttpRequest* request_;
    uint64_t serial_;
};

}  // namespace torvex
