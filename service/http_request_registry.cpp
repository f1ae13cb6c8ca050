#include "service/http_request_registry.h"

#include <mutex>

#include <curl/curl.h>

#include "service/web_response_command.h"

namespace torvex {

HttpRequestRegistry::HttpRequestRegistry() {
    curl_global_init(CURL_GLOBAL_ALL);
}

HttpRequestRegistry::~HttpRequestRegistry() {
    CancelAll();
    curl_global_cleanup();
}

void HttpRequestRegistry::Add(std::unique_ptr<HttpRequest> request) {
    if (!request) {
        return;
    }
    std::lock_guard lock(lock_);
    const HttpRequest* key = request.get();
    if (requests_.contains(key)) {
        // The same object is already owned here; dropping this second owner must not delete it.
        request.release();
        return;
    }
    requests_.emplace(key, std::move(request));
}

void HttpRequestRegistry::Remove(const HttpRequest* request) {
    std::lock_guard lock(lock_);
    auto entry = requests_.find(request);
    if (entry == requests_.end()) {
        return;
    }
    std::unique_ptr<HttpRequest> found = std::move(entry->second);
    requests_.erase(entry);
    found->Stop();
}

void HttpRequestRegistry::CancelAll() {
    std::lock_guard lock(lock_);
    for (auto& [key, request] : requests_) {
        request->Stop();
    }
    requests_.clear();
}

HttpRequest* HttpRequestRegistry::Find(const WebResponseCommand& command) const {
    std::lock_guard lock(lock_);
    auto entry = requests_.find(command.Request());
    if (entry == requests_.end() || entry->second->Serial() != command.Serial()) {
        return nullptr;
    }
    return entry->second.get();
}

size_t HttpRequestRegistry::Count() const {
    std::lock_guard lock(lock_);
    return requests_.size();
}

}  // namespace torvex
