#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/event_handle.h"
#include "foundation/thread_base.h"

namespace torvex {

class CommandWorker;

// Namespace of the `string` element in which the service wraps every answer.
inline constexpr std::string_view kServiceNamespace = "http://service.torvex.invalid/";

// The agent name every request announces.
inline constexpr std::string_view kUserAgent = "torvex-Agent/1.0";

// Strips the service's answer envelope in place: the XML declaration, the namespaced opening
// `string` tag and its closing tag go, and "&lt;" and "&gt;" become brackets. No other entity is
// decoded, so "&amp;lt;" stays as it is.
void UnwrapServiceAnswer(std::string& text);

// One call of the web service or of another web address.
//
// An asynchronous request (async true, owner given) runs its transfer on a thread of its own and
// posts a WebResponseCommand to the owner when the transfer has ended. A synchronous request
// (async false, no owner) runs the transfer inside Start on the caller's thread; its answer is
// not unwrapped.
//
// The builder sets address, body, method and tag, then calls Start once. A transfer that fails
// (no connection, time-out, an HTTP error status) ends with an empty answer and Succeeded false.
class HttpRequest : public ThreadBase {
public:
    static constexpr int32_t kGet = 0;
    static constexpr int32_t kPost = 1;

    // Bounds for every transfer; a long upload (voicemail, video mail) must fit the total.
    static constexpr long kDefaultConnectTimeoutMs = 20000;
    static constexpr long kDefaultTotalTimeoutMs = 120000;
    // The largest answer taken; a longer one fails the transfer. Answers that carry voice mail
    // or pictures as text get a bound of their own.
    static constexpr size_t kDefaultAnswerLimit = size_t{8} << 20;
    static constexpr size_t kMediaAnswerLimit = size_t{64} << 20;
    static size_t AnswerLimitOf(int32_t type);

    HttpRequest(int32_t type, CommandWorker* owner, bool async);
    ~HttpRequest() override;

    // The service address followed directly by an operation's path, both already deciphered.
    void SetUrl(std::string_view base, std::string_view path);
    void SetUrl(std::string url) { url_ = std::move(url); }
    void SetBody(std::string body) { body_ = std::move(body); }
    void SetMethod(int32_t method) { method_ = method; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    // A PEM file of the authorities trusted for https; empty means the system's own.
    void SetCaFile(std::string path) { ca_file_ = std::move(path); }
    void SetTimeouts(long connect_ms, long total_ms);
    // Starts as AnswerLimitOf the request's type.
    void SetAnswerLimit(size_t bytes) { answer_limit_ = bytes; }

    // False when a transfer handle (or the request's thread) cannot be made; then nothing was
    // sent. True otherwise, whatever the transfer's outcome.
    bool Start() override;

    // Detaches the owner and cancels the transfer: once it returns nothing more is posted, the
    // request's thread has ended and the transfer handles are released. Safe to call again.
    void Stop();

    // Read only after the request has finished: for an asynchronous request once its command
    // has been taken from the queue.
    std::string GetResponse() const { return answer_; }
    bool Succeeded() const { return succeeded_; }

    int32_t GetRequestType() const { return type_; }
    const std::string& GetUrl() const { return url_; }
    const std::string& GetBody() const { return body_; }
    int32_t GetMethod() const { return method_; }
    const std::string& GetTag() const { return tag_; }
    uint64_t Serial() const { return serial_; }

    // libcurl's write function; `request` is the HttpRequest.
    static size_t WriteCallback(char* data, size_t size, size_t count, void* request);

    void UnwrapResponse() { UnwrapServiceAnswer(answer_); }

protected:
    void Run() override;
    // The owner gets the request as failed, as after a transfer that failed.
    void OnRunFailed() override;

private:
    bool Configure();
    // Keeps the answer only when the transfer completed (libcurl's CURLE_OK) with a success
    // status.
    void Conclude(int curl_result);
    void PostCompletion();

    const int32_t type_;
    const bool async_;
    const uint64_t serial_;
    bool thread_started_ = false;

    std::mutex owner_mutex_;
    CommandWorker* owner_;
    std::atomic<bool> cancel_{false};
    std::unique_ptr<EventHandle> start_event_;

    // libcurl's multi and easy handles, which its own header declares as void; held as such so
    // that curl stays out of this header.
    void* multi_ = nullptr;
    void* easy_ = nullptr;

    int32_t method_ = kPost;
    std::string url_;
    std::string body_;
    std::string tag_;
    std::string ca_file_;
    long connect_timeout_ms_ = kDefaultConnectTimeoutMs;
    long total_timeout_ms_ = kDefaultTotalTimeoutMs;

    std::string answer_;
    bool succeeded_ = false;
    size_t answer_limit_;
    size_t received_ = 0;  // bytes of the answer so far, taken or not
};

}  // namespace torvex
