#include "service/http_request.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>

#include "commands/command_worker.h"
#include "foundation/text_helpers.h"
#include "service/web_operations.h"
#include "service/web_response_command.h"

namespace torvex {
namespace {

// How long one pass of the request's thread waits for activity. Stop wakes the wait at once, so
// this bounds only how long an idle transfer goes without being driven.
constexpr int kPassWaitMs = 500;

std::atomic<uint64_t> next_serial{1};

}  // namespace

void UnwrapServiceAnswer(std::string& text) {
    std::string opening = "<string xmlns=\"";
    opening += kServiceNamespace;
    opening += "\">";
    ReplaceAll(text, R"(<?xml version="1.0" encoding="utf-8"?>)", "");
    ReplaceAll(text, opening, "");
    ReplaceAll(text, "</string>", "");
    ReplaceAll(text, "&lt;", "<");
    ReplaceAll(text, "&gt;", ">");
}

HttpRequest::HttpRequest(int32_t type, CommandWorker* owner, bool async)
    : ThreadBase("web request"),
      type_(type),
      async_(async),
      serial_(next_serial++),
      owner_(owner),
      answer_limit_(AnswerLimitOf(type)) {
    if (owner) {
        start_event_ = std::make_unique<EventHandle>();
    }
    // An asynchronous request without an owner would have nobody to hand its answer to and no
    // start event to wait for; it is refused at Start instead of running a thread for nothing.
    if (async_ && start_event_) {
        thread_started_ = ThreadBase::Start();
    }
}

HttpRequest::~HttpRequest() {
    Stop();
    Shutdown();
    Join();
}

void HttpRequest::SetUrl(std::string_view base, std::string_view path) {
    url_.assign(base);
    url_.append(path);
}

size_t HttpRequest::AnswerLimitOf(int32_t type) {
    switch (type) {
        case WEB_GET_VOICEMAIL:
        case WEB_GET_PICTURES:
            return kMediaAnswerLimit;
        default:
            return kDefaultAnswerLimit;
    }
}

void HttpRequest::SetTimeouts(long connect_ms, long total_ms) {
    connect_timeout_ms_ = connect_ms;
    total_timeout_ms_ = total_ms;
}

bool HttpRequest::Start() {
    if (easy_ || multi_) {
        return false;
    }
    if (async_) {
        if (!thread_started_) {
            return false;
        }
        multi_ = curl_multi_init();
        if (!multi_) {
            return false;
        }
    }
    easy_ = curl_easy_init();
    if (!easy_ || !Configure()) {
        return false;
    }

    if (!async_) {
        Conclude(curl_easy_perform(easy_));
        return true;
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        return false;
    }
    int running = 0;
    while (curl_multi_perform(multi_, &running) == CURLM_CALL_MULTI_PERFORM) {
    }
    start_event_->Set();
    return true;
}

bool HttpRequest::Configure() {
    // libcurl keeps pointers to the URL, body and agent texts: they live as long as the handle.
    bool ok =
        curl_easy_setopt(easy_, CURLOPT_MAXCONNECTS, 15L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, total_timeout_ms_) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_DNS_CACHE_TIMEOUT, 0L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent.data()) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_TCP_NODELAY, 1L) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpRequest::WriteCallback) == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str()) == CURLE_OK &&
        // Only web addresses are fetched: no file:, no other scheme, and none by a redirect.
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(answer_limit_)) == CURLE_OK;
    if (ok && method_ == kPost) {
        ok = curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body_.size())) == CURLE_OK &&
             curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str()) == CURLE_OK &&
             curl_easy_setopt(easy_, CURLOPT_POST, 1L) == CURLE_OK;
    }
    // Certificates are always verified; only the set of trusted authorities may change.
    if (ok && !ca_file_.empty()) {
        ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file_.c_str()) == CURLE_OK;
    }
    return ok;
}

void HttpRequest::Run() {
    start_event_->Wait();
    while (!cancel_) {
        curl_multi_poll(multi_, nullptr, 0, kPassWaitMs, nullptr);
        if (cancel_) {
            return;
        }
        int running = 0;
        while (curl_multi_perform(multi_, &running) == CURLM_CALL_MULTI_PERFORM) {
        }
        if (cancel_) {
            return;
        }
        int left = 0;
        CURLMsg* message = curl_multi_info_read(multi_, &left);
        if (!message || message->msg != CURLMSG_DONE) {
            continue;
        }
        Conclude(message->data.result);
        // Only the service wraps its answers; a feed's "&lt;" must stay as the feed wrote it.
        const WebOperation* operation = FindWebOperation(GetRequestType());
        if (operation != nullptr && operation->AnswersFromService()) {
            UnwrapResponse();
        }
        PostCompletion();
        return;
    }
}

void HttpRequest::OnRunFailed() {
    succeeded_ = false;
    answer_.clear();
    PostCompletion();
}

void HttpRequest::Conclude(int curl_result) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    succeeded_ = curl_result == CURLE_OK && status >= 200 && status < 300;
    // An error page or a half-received answer must not reach a reader as if it were the answer.
    if (!succeeded_) {
        answer_.clear();
    }
}

void HttpRequest::PostCompletion() {
    // Held across the post so that Stop, once it has the lock, knows nothing more will come.
    std::lock_guard lock(owner_mutex_);
    if (cancel_ || !owner_) {
        return;
    }
    owner_->Post(std::make_unique<WebResponseCommand>(this, serial_));
}

void HttpRequest::Stop() {
    {
        std::lock_guard lock(owner_mutex_);
        owner_ = nullptr;
    }
    if (async_) {
        cancel_ = true;
        if (multi_) {
            curl_multi_wakeup(multi_);
        }
        // Releases a thread still waiting to be started; it sees the cancel flag and ends.
        if (start_event_) {
            start_event_->Set();
        }
        // The request's thread is the handles' only user until it has ended.
        Join();
        if (multi_ && easy_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    if (easy_) {
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
}

size_t HttpRequest::WriteCallback(char* data, size_t size, size_t count, void* request) {
    if (!request) {
        return 0;
    }
    size_t length = size * count;
    auto* self = static_cast<HttpRequest*>(request);
    // An answer without a length announced is cut here: taking nothing fails the transfer.
    if (length > self->answer_limit_ - self->received_) {
        return 0;
    }
    self->received_ += length;
    try {
        // A zero byte ends what is taken of this chunk; the rest of the transfer goes on.
        self->answer_.append(data, strnlen(data, length));
    } catch (const std::exception&) {
        return 0;
    }
    return length;
}

}  // namespace torvex
