#include "im/net_library.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "im/http_answer_reader.h"
#include "im/http_request_head.h"
#include "im/net_last_error.h"
#include "im/net_socket.h"
#include "im/net_stream.h"
#include "im/service_registry.h"

namespace torvex {
namespace {

// The requests of the gateway: a Host header, proxy authentication, and a flag handed on.
constexpr uint32_t kGatewayRequestFlags = kHttpAddHost | kHttpProxyAuth | kHttpHandedOn;
// The flags the gateway's answer heads are read with, on top of the caller's.
constexpr uint32_t kGatewayReadFlags = kNetBypassGateway | kHttpHandedOn;
// How long a gateway request's answer may be awaited before the request goes again.
constexpr auto kAnswerWindow = std::chrono::milliseconds(55000);
constexpr uint32_t kDefaultPollingSeconds = 30;
constexpr int32_t kMaxRetries = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(5000);
constexpr uint32_t kConnectWaitMs = 60000;
constexpr uint32_t kAnswerWaitMs = 60000;

// One request of the gateway with the texts its record points into.
class GatewayRequestText {
public:
    GatewayRequestText(const NetUser& user, int32_t type, std::string url, std::string data)
        : url_(std::move(url)), data_(std::move(data)), texts_{"User-Agent",
                                                               user.gateway_user_agent,
                                                               "Cache-Control",
                                                               "no-store, no-cache",
                                                               "Pragma",
                                                               "no-cache",
                                                               "Connection",
                                                               "close"} {
        for (size_t i = 0; i < texts_.size(); i += 2) {
            headers_[i / 2] = NetHttpHeader{texts_[i].data(),
                                            texts_[i + 1].empty() ? nullptr : texts_[i + 1].data()};
        }
        record.size = sizeof(NetHttpRequest);
        record.request_type = type;
        record.flags = kGatewayRequestFlags;
        record.url = url_.data();
        record.headers = headers_.data();
        // "Connection: close" goes with a post of the plug-in's data only.
        record.header_count = type == kHttpPost && !data_.empty() ? 4 : 3;
        record.data = data_.data();
        record.data_length = static_cast<int32_t>(data_.size());
    }
    GatewayRequestText(const GatewayRequestText&) = delete;
    GatewayRequestText& operator=(const GatewayRequestText&) = delete;

    NetHttpRequest record{};

private:
    std::string url_;
    std::string data_;
    std::array<std::string, 8> texts_;
    std::array<NetHttpHeader, 4> headers_{};
};

// The URL of the next GET or POST, numbered as the flags say; numbering advances the sequence
// numbers. Under the gateway's lock.
std::string NextUrl(GatewaySession& gateway, bool get) {
    const bool numbered = (gateway.flags & (get ? kGatewayNumberedGet : kGatewayNumberedPost));
    std::string url = get ? gateway.get_url : gateway.post_url;
    if (!numbered) {
        return url;
    }
    int32_t& own = get ? gateway.get_sequence : gateway.post_sequence;
    int32_t& other = get ? gateway.post_sequence : gateway.get_sequence;
    url += std::to_string(own++);
    if (gateway.flags & kGatewayAdvanceBoth) {
        ++other;
    }
    return url;
}

}  // namespace

intptr_t NetLibrary::SetHttpProxyInfo(uintptr_t handle, intptr_t lparam) {
    const auto* info = reinterpret_cast<const NetGatewayInfo*>(lparam);
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    if (!connection || !info || info->size != sizeof(NetGatewayInfo) || !info->post_url) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    GatewaySession& gateway = connection->gateway;
    std::lock_guard lock(gateway.mutex);
    gateway.flags = info->flags;
    gateway.post_url = info->post_url;
    gateway.get_url = info->get_url ? info->get_url : "";
    gateway.get_sequence = info->get_sequence;
    gateway.post_sequence = info->post_sequence;
    return 1;
}

uint32_t NetLibrary::GatewaySetUp(NetConnection& connection, const NetOpenRecord& record) {
    const NetUser& user = *connection.user;
    GatewaySession& gateway = connection.gateway;
    {
        std::lock_guard lock(gateway.mutex);
        gateway.get_sequence = 1;
        gateway.post_sequence = 1;
    }
    NetHttpRequest* hello = nullptr;
    if (!user.gateway_hello_url.empty()) {
        GatewayRequestText request(user, kHttpGet, user.gateway_hello_url, {});
        if (WriteHttpRequest(connection.socket.get(), user, request.record, &connection.locks) ==
            kNetFailure) {
            return NetLastError();
        }
        hello = ReadHttpAnswer(connection.socket.get(), 0, &connection);
        if (!hello) {
            return NetLastError();
        }
        if (uint32_t error = HttpStatusToError(hello->result_code)) {
            FreeAnswer(hello);
            return error;
        }
    }
    const int32_t go_on = user.gateway_init(&connection, &record, hello);
    if (hello) {
        FreeAnswer(hello);
    }
    if (!go_on) {
        return kNetErrorGeneral;
    }
    bool polling = false;
    {
        std::lock_guard lock(gateway.mutex);
        if (gateway.post_url.empty()) {
            return kNetErrorMalformed;
        }
        polling = !gateway.get_url.empty();
    }
    {
        std::lock_guard lock(handles_mutex_);
        connection.socket.reset();
        connection.through_gateway = true;
    }
    if (polling) {
        if (uint32_t error = GatewayRequest(connection)) {
            return error;
        }
    }
    if (user.gateway_begin && !user.gateway_begin(&connection, &record)) {
        return kNetErrorGeneral;
    }
    return kNetErrorNone;
}

uint32_t NetLibrary::ConnectToProxy(const NetConnection& connection, platform::UniqueFd& socket) {
    socket = NewTcpSocket();
    if (!socket.valid()) {
        return SocketErrorCode(errno);
    }
    return ConnectWithin(socket.get(), connection.destination.sin_addr.s_addr,
                         ntohs(connection.destination.sin_port), DeadlineIn(kConnectWaitMs));
}

uint32_t NetLibrary::GatewayRequest(NetConnection& connection) {
    GatewaySession& gateway = connection.gateway;
    platform::UniqueFd socket;
    if (uint32_t error = ConnectToProxy(connection, socket)) {
        return error;
    }
    int32_t type = kHttpGet;
    std::string url;
    std::string data;
    {
        std::lock_guard lock(gateway.mutex);
        if (!gateway.get_url.empty()) {
            url = NextUrl(gateway, true);
        } else {
            type = kHttpPost;
            url = gateway.post_url;
            if (!gateway.pending.empty()) {
                data = std::move(gateway.pending.front());
                gateway.pending.pop_front();
            }
        }
    }
    GatewayRequestText request(*connection.user, type, std::move(url), std::move(data));
    if (WriteHttpRequest(socket.get(), *connection.user, request.record, nullptr) == kNetFailure) {
        if (type == kHttpPost) {
            std::lock_guard lock(gateway.mutex);
            gateway.pending.clear();
        }
        return NetLastError();
    }
    std::lock_guard lock(gateway.mutex);
    if (gateway.closing) {
        return kNetErrorBadArgument;
    }
    gateway.socket = std::move(socket);
    gateway.last_request = std::chrono::steady_clock::now();
    return kNetErrorNone;
}

intptr_t NetLibrary::GatewaySend(NetConnection& connection, const char* data, int32_t length,
                                 uint32_t flags) {
    const NetUser& user = *connection.user;
    if (user.gateway_wrap_send && !(flags & kNetNoWrapFlag)) {
        return user.gateway_wrap_send(&connection, data, length, flags | kNetNoWrapFlag,
                                      &NetLibrary::SendForHook);
    }
    std::string copy(data, static_cast<size_t>(length));
    {
        GatewaySession& gateway = connection.gateway;
        std::lock_guard lock(gateway.mutex);
        if (gateway.get_url.empty()) {
            // Goes out with the next gateway request.
            gateway.pending.push_back(std::move(copy));
            gateway.changed.notify_all();
            return length;
        }
    }
    return GatewayPost(connection, std::move(copy));
}

intptr_t NetLibrary::GatewayPost(NetConnection& connection, std::string data) {
    const auto length = static_cast<intptr_t>(data.size());
    platform::UniqueFd socket;
    if (uint32_t error = ConnectToProxy(connection, socket)) {
        return NetFail(error, kNetFailure);
    }
    std::string url;
    {
        std::lock_guard lock(connection.gateway.mutex);
        url = NextUrl(connection.gateway, false);
    }
    GatewayRequestText request(*connection.user, kHttpPost, std::move(url), std::move(data));
    if (WriteHttpRequest(socket.get(), *connection.user, request.record, nullptr) == kNetFailure) {
        return kNetFailure;
    }
    SocketStream stream(socket.get());
    HttpAnswerHead head;
    if (uint32_t error = ReadAnswerHead(stream, DeadlineIn(kAnswerWaitMs), head)) {
        return NetFail(error, kNetFailure);
    }
    const uint32_t error = HttpStatusToError(head.status_line.status);
    return error ? NetFail(error, kNetFailure) : length;
}

uint32_t NetLibrary::GatewayWaitForPending(NetConnection& connection) {
    GatewaySession& gateway = connection.gateway;
    const uint32_t seconds =
        connection.polling_timeout ? connection.polling_timeout.load() : kDefaultPollingSeconds;
    std::unique_lock lock(gateway.mutex);
    gateway.changed.wait_for(lock, std::chrono::seconds(seconds),
                             [&] { return !gateway.pending.empty() || gateway.closing; });
    return gateway.closing ? kNetErrorBadArgument : kNetErrorNone;
}

uint32_t NetLibrary::GatewayStart(NetConnection& connection, bool polling) {
    const NetUser& user = *connection.user;
    GatewaySession& gateway = connection.gateway;
    if (!polling) {
        // Nothing to ask for but what the plug-in sends: wait for a send, for a while.
        if (uint32_t error = GatewayWaitForPending(connection)) {
            return error;
        }
        bool pending = false;
        {
            std::lock_guard lock(gateway.mutex);
            pending = !gateway.pending.empty();
        }
        if (!pending && user.gateway_wrap_send) {
            user.gateway_wrap_send(&connection, nullptr, 0, kNetNoWrapFlag,
                                   &NetLibrary::SendNothing);
        }
    }
    return GatewayRequest(connection);
}

void NetLibrary::GatewayDropSocket(NetConnection& connection) {
    std::lock_guard lock(connection.gateway.mutex);
    connection.gateway.socket.reset();
}

intptr_t NetLibrary::GatewayRecv(NetConnection& connection, char* data, int32_t length,
                                 uint32_t flags) {
    const NetUser& user = *connection.user;
    GatewaySession& gateway = connection.gateway;
    bool polling = false;
    {
        std::lock_guard lock(gateway.mutex);
        polling = !gateway.get_url.empty();
    }
    if (!gateway.buffered.empty()) {
        return GatewayHandOver(connection, data, length, flags);
    }
    for (;;) {
        // No request out (none yet, or the last one failed or was answered empty): one goes now.
        if (!gateway.socket.valid()) {
            if (uint32_t error = GatewayStart(connection, polling)) {
                return NetFail(error, kNetFailure);
            }
        }
        const uint32_t waited =
            WaitForSocket(gateway.socket.get(), POLLIN, gateway.last_request + kAnswerWindow);
        if (waited == kNetErrorTimeout) {
            // No answer in time: the request goes again.
            GatewayDropSocket(connection);
            if (uint32_t error = GatewayRequest(connection)) {
                return NetFail(error, kNetFailure);
            }
            continue;
        }
        if (waited != kNetErrorNone) {
            return NetFail(waited, kNetFailure);
        }
        SocketStream stream(gateway.socket.get(), SocketFlags(flags | kGatewayReadFlags));
        HttpAnswerHead head;
        if (uint32_t error = ReadAnswerHead(stream, DeadlineIn(kAnswerWaitMs), head)) {
            return NetFail(error, kNetFailure);
        }
        const int32_t status = head.status_line.status;
        if (status < 200) {
            continue;  // an interim answer: the real one follows
        }
        if (status >= 300 && gateway.retries < kMaxRetries) {
            ++gateway.retries;
            GatewayDropSocket(connection);
            clock_.Sleep(kRetryPause);
            if (GatewayRequest(connection) != kNetErrorNone) {
                return NetFail(kNetErrorGeneral, kNetFailure);
            }
            continue;
        }
        gateway.retries = 0;
        std::optional<size_t> body_length;
        if (uint32_t error = ContentLength(head, kMaxGatewayBody, body_length)) {
            return NetFail(error, kNetFailure);
        }
        if (body_length == size_t{0} && !user.gateway_hello_url.empty()) {
            // An empty answer of a gateway with a hello: nothing yet; its socket is done.
            GatewayDropSocket(connection);
            continue;
        }
        std::string body;
        if (uint32_t error =
                ReadGatewayBody(stream, body_length, DeadlineIn(kAnswerWaitMs), body)) {
            return NetFail(error, kNetFailure);
        }
        GatewayDropSocket(connection);
        if (polling) {
            if (uint32_t error = GatewayRequest(connection)) {
                return NetFail(error, kNetFailure);
            }
        }
        if (user.gateway_unwrap_recv && !(flags & kNetNoWrapFlag)) {
            if (uint32_t error = Unwrap(connection, head, body)) {
                return NetFail(error, kNetFailure);
            }
        }
        if (!body.empty() || !polling) {
            gateway.buffered = std::move(body);
            return GatewayHandOver(connection, data, length, flags);
        }
    }
}

uint32_t NetLibrary::Unwrap(NetConnection& connection, const HttpAnswerHead& head,
                            std::string& body) {
    GuardedHeap& heap = registry_->Heap();
    NetHttpRequest* answer = MakeAnswer(head, &connection);
    if (!answer) {
        return NetLastError();
    }
    char* block = static_cast<char*>(heap.Alloc(std::max<size_t>(body.size(), 1)));
    if (!block) {
        FreeAnswer(answer);
        return kNetErrorOutOfMemory;
    }
    std::memcpy(block, body.data(), body.size());
    int32_t result_length = 0;
    char* result =
        connection.user->gateway_unwrap_recv(answer, block, static_cast<int32_t>(body.size()),
                                             &result_length, &NetLibrary::ResizeForHook);
    FreeAnswer(answer);
    if (!result || result_length < 0) {
        heap.Free(block);
        return kNetErrorGeneral;
    }
    body.assign(result, static_cast<size_t>(result_length));
    if (result != block) {
        heap.Free(result);
    }
    heap.Free(block);  // ignored when the hook resized it away
    return kNetErrorNone;
}

intptr_t NetLibrary::GatewayHandOver(NetConnection& connection, char* data, int32_t length,
                                     uint32_t flags) {
    std::string& buffered = connection.gateway.buffered;
    const size_t count = std::min(buffered.size(), static_cast<size_t>(length));
    std::memcpy(data, buffered.data(), count);
    if (!(flags & kNetPeekFlag)) {
        buffered.erase(0, count);
    }
    return static_cast<intptr_t>(count);
}

}  // namespace torvex
