#pragma once

#include <map>
#include <memory>

#include "foundation/q_lock.h"
#include "service/http_request.h"
#include "service/web_operations.h"

namespace torvex {

class CommandWorker;
class WebResponseCommand;

// Keeps every started asynchronous request until its answer has been handled, and is the only
// place that deletes one. It lives as long as its owner and is open for one signed-in session at
// a time: opened at sign-in with the session's worker, closed by the session's end, which cancels
// what is still under way. A request starts under the registry's lock, so a close waits for a
// start in progress and no request starts on a closed registry: any thread may start one. It
// holds libcurl's process-wide initialisation while it lives.
class HttpRequestRegistry {
public:
    // Closed until Open.
    HttpRequestRegistry();
    // Cancels whatever is still registered, then releases libcurl.
    virtual ~HttpRequestRegistry();

    HttpRequestRegistry(const HttpRequestRegistry&) = delete;
    HttpRequestRegistry& operator=(const HttpRequestRegistry&) = delete;

    // Takes requests from now on; their answers come back to the worker, which must outlive the
    // next Close.
    void Open(CommandWorker& worker);
    // Cancels every request and takes none until the next Open.
    void Close();
    bool IsOpen() const;

    // Builds, starts and registers one asynchronous request with the operation's method; its
    // answer comes back to the worker as CMD_WEB_RESPONSE. False when it could not be started or
    // the registry is closed: nothing is registered then, and the caller reports the failure its
    // operation prescribes.
    bool Start(WebRequestSpec spec);

    // Takes a started request over; a request that is already registered stays as it is. On a
    // closed registry the request is stopped and deleted at once, and the result is false.
    bool Add(std::unique_ptr<HttpRequest> request);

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
    // The session's worker; null while closed.
    CommandWorker* worker_ = nullptr;
    std::map<const HttpRequest*, std::unique_ptr<HttpRequest>> requests_;
};

}  // namespace torvex
