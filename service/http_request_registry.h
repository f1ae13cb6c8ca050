#pragma once

#include <map>
#include <memory>

#include "core/foundation/q_lock.h"
#include "service/http_request.h"

namespace torvex {

class WebResponseCommand;

// Keeps every started asynchronous request until its answer has been handled, and is the only
// place that deletes one. One registry lives for one signed-in session; it holds libcurl's
// process-wide initialisation for that long.
class HttpRequestRegistry {
public:
    HttpRequestRegistry();
    // Cancels whatever is still registered, then releases libcurl.
    virtual ~HttpRequestRegistry();

    HttpRequestRegistry(const HttpRequestRegistry&) = delete;
    HttpRequestRegistry& operator=(const HttpRequestRegistry&) = delete;

    // Takes the request over. A request that is already registered stays as it is.
    void Add(std::unique_ptr<HttpRequest> request);

    // Stops and deletes a registered request; a pointer that is not registered (never added, or
    // already removed or cancelled) is not touched.
    void Remove(const HttpRequest* request);

    // Stops and deletes every request; none of them posts a completion afterwards.
    void CancelAll();

    // The live request a completion command speaks of, or null when that request has been
    // removed or cancelled since the command was posted.
    HttpRequest* Find(const WebResponseCommand& command) const;

    size_t Count() const;

private:
    mutable qLock lock_;
    std::map<const HttpRequest*, std::unique_ptr<HttpRequest>> requests_;
};

}  // namespace torvex
