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

void HttpRequestRegistry::Open(CommandWorker& worker) {
    std::lock_guard lock(lock_);
    worker_ = &worker;
}

void HttpRequestRegistry::Close() {
    std::lock_guard lock(lock_);
    worker_ = nullptr;
    CancelAll();
}

bool HttpRequestRegistry::IsOpen() const {
    std::lock_guard lock(lock_);
    return worker_ != nullptr;
}

bool HttpRequestRegistry::Start(WebRequestSpec spec) {
    std::lock_guard lock(lock_);
    if (worker_ == nullptr) {
        return false;
    }
    auto request = std::make_unique<HttpRequest>(spec.type, worker_, true);
    const WebOperation* operation = FindWebOperation(spec.type);
    request->SetMethod(operation ? operation->method : HttpRequest::kPost);
    request->SetUrl(std::move(spec.url));
    request->SetBody(std::move(spec.body));
    request->SetTag(std::move(spec.tag));
    request->SetCaFile(std::move(spec.ca_file));
    // Registered before it starts: its answer may reach the worker before Start returns, and the
    // worker drops answers whose request the registry does not hold.
    HttpRequest* started = request.get();
    requests_.emplace(started, std::move(request));
    if (!started->Start()) {
        Remove(started);
        return false;
    }
    return true;
}

bool HttpRequestRegistry::Add(std::unique_ptr<HttpRequest> request) {
    if (!request) {
        return false;
    }
    std::lock_guard lock(lock_);
    if (worker_ == nullptr) {
        request->Stop();
        return false;
    }
    const HttpRequest* key = request.get();
    if (requests_.contains(key)) {
        // The same object is already owned here; dropping this second owner must not delete it.
        request.release();
        return true;
    }
    requests_.emplace(key, std::move(request));
    return true;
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
