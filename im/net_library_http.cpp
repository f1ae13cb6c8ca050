/*
 * Sends HTTP requests over the library's connections, turns answers into records on the guarded
 * heap, runs whole request-and-answer transactions and refills packet receivers. A request goes
 * from SendHttpRequest or HttpTransaction into WriteHttpRequest, which chooses a plain send, Basic
 * credentials or the NTLM exchange, and SendRequest puts the bytes on the socket. Answers come
 * back through ReadHttpAnswer and MakeAnswer, and the receiver of one hands it back through
 * FreeHttpRequestStruct. A connection's send and receive locks guard these transfers; where both
 * are held, the send lock is taken first.
 */
#include "im/net_library.h"

#include <poll.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/http_answer_reader.h"
#include "im/http_request_head.h"
#include "im/net_last_error.h"
#include "im/net_socket.h"
#include "im/net_stream.h"
#include "im/ntlm_exchange.h"
#include "im/service_registry.h"

namespace torvex {
namespace {

// How long an answer's head may take, and the proxy's first answer to an NTLM negotiation.
constexpr uint32_t kHeadWaitMs = 60000;
constexpr uint32_t kNtlmStatusWaitMs = 5000;
// How long a transaction's body may take to arrive in full.
constexpr uint32_t kBodyWaitMs = 120000;
// The most of a proxy's refusal that is read and dropped before the request goes again.
constexpr size_t kMaxDroppedBody = 1024 * 1024;
// A transaction's URL is looked at up to this many characters.
constexpr size_t kMaxUrlHost = 127;
// Applies to the finished agent text, name and version together, so a long version loses its tail.
constexpr size_t kMaxUserAgent = 63;

// The size is compared before any other field is read, so a record of another layout is turned
// away by its first check. The type must also have a method name, which keeps out records of an
// unknown kind.
bool IsRequest(const NetHttpRequest* request) {
    return request && request->size == sizeof(NetHttpRequest) && request->url &&
           *request->url != '\0' && !RequestMethod(request->request_type).empty();
}

// Sends the head and, for a POST, the data behind it: the bytes sent, or kNetFailure.
intptr_t SendRequest(int fd, const NetHttpRequest& request, const RequestHeadChoices& choices) {
    SocketStream stream(fd);
    const std::string head = BuildRequestHead(request, choices);
    if (uint32_t error = stream.Write(head)) {
        return NetFail(error, kNetFailure);
    }
    // The count covers head and data together: a head of 200 bytes with 50 bytes of data returns
    // 250. Data attached to anything but a POST is neither sent nor counted.
    intptr_t sent = static_cast<intptr_t>(head.size());
    if (request.request_type == kHttpPost && request.data && request.data_length > 0) {
        if (uint32_t error = stream.Write(
                std::string_view(request.data, static_cast<size_t>(request.data_length)))) {
            return NetFail(error, kNetFailure);
        }
        sent += request.data_length;
    }
    return sent;
}

// Reads and drops `length` bytes of a body, in reads of up to 512 bytes.
uint32_t DropBody(NetStream& stream, size_t length, NetDeadline deadline) {
    // A body of 1300 bytes goes in reads of at most 512, 512 and 276 bytes. The limit by `length`
    // matters: reading past it would eat the start of whatever follows on the connection. A close
    // before the full length counts as an error.
    char sink[512];
    while (length > 0) {
        size_t got = 0;
        if (uint32_t error = stream.Read(sink, std::min(length, sizeof(sink)), deadline, got)) {
            return error;
        }
        if (got == 0) {
            return kNetErrorEndOfStream;
        }
        length -= got;
    }
    return kNetErrorNone;
}

// The host and port of a transaction's URL: behind "://", up to the first "/"; the port behind
// the last ":", else 80.
void SplitUrl(std::string_view url, std::string& host, uint16_t& port) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    url = url.substr(0, std::min(url.size(), kMaxUrlHost));
    url = url.substr(0, url.find('/'));
    const size_t colon = url.rfind(':');
    port = 80;
    if (colon != std::string_view::npos) {
        const std::string digits(url.substr(colon + 1));
        // Port 0 marks text that is no port, and HttpTransaction refuses it: "host:" and
        // "host:80a" both give 0. The limit of five digits keeps std::stoul within range, and a
        // number such as 99999 is held down to 65535 before the narrowing cast.
        port = IsAllDigits(digits) && !digits.empty() && digits.size() <= 5
                   ? static_cast<uint16_t>(std::min(std::stoul(digits), 65535UL))
                   : 0;
        url = url.substr(0, colon);
    }
    host = std::string(url);
}

}  // namespace

// The caller holds the connection's send lock. `locks` is passed on because the NTLM path also has
// to read from the socket and takes the receive lock for that.
intptr_t NetLibrary::WriteHttpRequest(int fd, const NetUser& user, const NetHttpRequest& request,
                                      ConnectionLocks* locks) {
    // One copy of the settings serves the target form, the choice of authentication and the
    // credentials, so a change made meanwhile cannot mix two configurations in one request.
    const UserSettings settings = user.Settings();
    RequestHeadChoices choices;
    choices.target = RequestTarget(request.url, request.flags, settings.ThroughHttpProxy());
    choices.sticky_headers = user.StickyHeaders();
    // Credentials go out only when the request asks for them, the user has them switched on and
    // the route is an HTTP proxy; if one of these is missing, the request is sent plainly.
    const bool authenticate =
        (request.flags & kHttpProxyAuth) && settings.use_proxy_auth && settings.ThroughHttpProxy();
    if (authenticate && settings.use_proxy_auth_ntlm) {
        return WriteNtlmRequest(fd, user, settings, request, choices.target, locks);
    }
    if (authenticate) {
        // User "u" with password "p" is encoded as "u:p", which gives "Basic dTpw".
        const std::string credentials =
            settings.proxy_auth_user + ":" + settings.proxy_auth_password;
        choices.authorization =
            "Basic " + torvex::Base64Encode(credentials.data(), credentials.size());
    }
    return SendRequest(fd, request, choices);
}

// Runs the handshake on one connection: send with the negotiation, look at the status, and on a
// 407 read the challenge, drop the refusal's body and send again with the response. The result is
// the byte count of the last request sent, not the sum of both.
intptr_t NetLibrary::WriteNtlmRequest(int fd, const NetUser& user, const UserSettings& settings,
                                      const NetHttpRequest& request, const std::string& target,
                                      ConnectionLocks* locks) {
    const NtlmExchange exchange(settings.proxy_auth_user, settings.proxy_auth_password);
    RequestHeadChoices choices;
    choices.target = target;
    choices.sticky_headers = user.StickyHeaders();
    const std::string negotiation = exchange.Start();
    if (negotiation.empty()) {
        return SendRequest(fd, request, choices);  // the request goes without authentication
    }
    choices.authorization = "NTLM " + negotiation;
    choices.ntlm_negotiation = true;
    const intptr_t sent = SendRequest(fd, request, choices);
    if (sent == kNetFailure) {
        return kNetFailure;
    }

    // The proxy's answer is read under the receive lock as well (taken after the send lock,
    // as every path that holds both does).
    std::optional<ConnectionLocks::Guard> receiving;
    if (locks) {
        receiving.emplace(*locks, ConnectionLocks::Which::kReceive);
    }
    SocketStream stream(fd);
    HttpStatusLine status;
    // The status line is only peeked at, so its bytes stay on the stream. That lets a successful
    // answer be read whole by the caller later, and lets ReadAnswerHead below start from the
    // status line again.
    if (uint32_t error = PeekStatusLine(stream, DeadlineIn(kNtlmStatusWaitMs), status)) {
        return NetFail(error, kNetFailure);
    }
    if (HttpStatusToError(status.status) == kNetErrorNone) {
        return sent;  // the answer stays for the caller to read
    }
    if (status.status != 407) {
        return NetFail(HttpStatusToError(status.status), kNetFailure);
    }
    const NetDeadline deadline = DeadlineIn(kHeadWaitMs);
    HttpAnswerHead head;
    std::optional<size_t> body_length;
    if (uint32_t error = ReadAnswerHead(stream, deadline, head)) {
        return NetFail(error, kNetFailure);
    }
    if (uint32_t error = ContentLength(head, kMaxDroppedBody, body_length)) {
        return NetFail(error, kNetFailure);
    }
    std::string answer;
    // Tells two failures apart: access denied when the proxy offers no NTLM challenge at all, bad
    // data when a challenge came but no response could be made from it.
    uint32_t refusal = kNetErrorAccessDenied;
    for (const auto& [name, value] : head.headers) {
        if (EqualsNoCase(name, "Proxy-Authenticate", 1) && StartsWithNoCase(value, "NTLM ")) {
            // Five is the length of "NTLM ", so "NTLM abc" hands on "abc". Offers of other schemes
            // are passed over, and with several NTLM challenges the last one decides.
            answer = exchange.Respond(std::string_view(value).substr(5));
            refusal = answer.empty() ? kNetErrorBadData : refusal;
        }
    }
    if (answer.empty()) {
        return NetFail(refusal, kNetFailure);
    }
    // The refusal's body has to be off the connection before the request is repeated, or its bytes
    // would be taken for the start of the next answer. Without a stated length nothing is dropped.
    if (uint32_t error = DropBody(stream, body_length.value_or(0), deadline)) {
        return NetFail(error, kNetFailure);
    }
    choices.authorization = "NTLM " + answer;
    choices.authorization_overrides = true;
    choices.ntlm_negotiation = false;
    return SendRequest(fd, request, choices);
}

NetHttpRequest* NetLibrary::ReadHttpAnswer(int fd, uint32_t flags, NetHandle connection) {
    SocketStream stream(fd, SocketFlags(flags));
    HttpAnswerHead head;
    if (uint32_t error = ReadAnswerHead(stream, DeadlineIn(kHeadWaitMs), head)) {
        SetNetLastError(error);
        return nullptr;
    }
    return MakeAnswer(head, connection);
}

NetHttpRequest* NetLibrary::MakeAnswer(const HttpAnswerHead& head, NetHandle connection) {
    GuardedHeap& heap = registry_->Heap();
    // The rest of the code relies on this memory being zeroed: request_type is never set here, and
    // FreeHttpRequestStruct accepts only records where it is 0. Fields not yet filled must also
    // read as null if FreeAnswer has to undo a half-built record.
    auto* answer = static_cast<NetHttpRequest*>(heap.Calloc(sizeof(NetHttpRequest)));
    if (!answer) {
        SetNetLastError(kNetErrorOutOfMemory);
        return nullptr;
    }
    answer->size = sizeof(NetHttpRequest);
    answer->result_code = head.status_line.status;
    answer->connection = connection;
    answer->description = heap.Strdup(head.status_line.reason.c_str());
    bool complete = answer->description != nullptr;
    if (complete && !head.headers.empty()) {
        answer->headers =
            static_cast<NetHttpHeader*>(heap.Calloc(head.headers.size() * sizeof(NetHttpHeader)));
        complete = answer->headers != nullptr;
    }
    for (size_t i = 0; complete && i < head.headers.size(); ++i) {
        const auto& [name, value] = head.headers[i];
        NetHttpHeader& header = answer->headers[i];
        header.name = heap.Strdup(name.c_str());
        header.value = heap.Strdup(value.c_str());
        // Raised before the pair is checked, so that FreeAnswer also reaches a pair of which only
        // one half was allocated: a failure at index 2 leaves a count of 3.
        answer->header_count = static_cast<int32_t>(i + 1);
        // A null copy counts as a failure only if the text was not empty.
        complete = (header.name || name.empty()) && (header.value || value.empty());
    }
    if (!complete) {
        FreeAnswer(answer);
        SetNetLastError(kNetErrorOutOfMemory);
        return nullptr;
    }
    return answer;
}

// Also serves half-built answers from MakeAnswer. Names and values go before the array that holds
// them, and the record itself goes last, because its fields are needed until then.
void NetLibrary::FreeAnswer(NetHttpRequest* answer) {
    GuardedHeap& heap = registry_->Heap();
    for (int32_t i = 0; answer->headers && i < answer->header_count; ++i) {
        heap.Free(answer->headers[i].name);
        heap.Free(answer->headers[i].value);
    }
    heap.Free(answer->headers);
    heap.Free(answer->data);
    heap.Free(answer->description);
    heap.Free(answer->url);
    heap.Free(answer);
}

intptr_t NetLibrary::SendHttpRequest(uintptr_t handle, intptr_t lparam) {
    const auto* request = reinterpret_cast<const NetHttpRequest*>(lparam);
    if (!IsRequest(request)) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    if (!connection) {
        return kNetFailure;
    }
    if (connection->through_gateway) {
        return NetFail(kNetErrorBadArgument, kNetFailure);  // heads are not carried by the gateway
    }
    // Held for the whole write, including an NTLM exchange, so another sender using this lock
    // cannot put its bytes between head and data or between the two rounds.
    auto guard = connection->locks.Lock(ConnectionLocks::Which::kSend);
    return WriteHttpRequest(connection->socket.get(), *connection->user, *request,
                            &connection->locks);
}

intptr_t NetLibrary::RecvHttpHeaders(uintptr_t handle, intptr_t flags) {
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    if (!connection) {
        return 0;
    }
    if (connection->through_gateway) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    auto guard = connection->locks.Lock(ConnectionLocks::Which::kReceive);
    // Only the head is turned into a record; `data` is left unset for the caller, and the body has
    // to be received separately.
    return reinterpret_cast<intptr_t>(
        ReadHttpAnswer(connection->socket.get(), static_cast<uint32_t>(flags), connection.get()));
}

intptr_t NetLibrary::FreeHttpRequestStruct(uintptr_t, intptr_t lparam) {
    auto* answer = reinterpret_cast<NetHttpRequest*>(lparam);
    // Only the library's own answers: a plug-in's request record is not a guarded block.
    if (!answer || !registry_->Heap().IsGuardedBlock(answer) ||
        answer->size != sizeof(NetHttpRequest) || answer->request_type != 0) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    FreeAnswer(answer);
    return 1;
}

intptr_t NetLibrary::HttpTransaction(uintptr_t handle, intptr_t lparam) {
    const auto* request = reinterpret_cast<const NetHttpRequest*>(lparam);
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user || !(user->flags & NL_USER_OUTGOING) || !IsRequest(request)) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    std::string host;
    uint16_t port = 0;
    SplitUrl(request->url, host, port);
    if (host.empty() || port == 0) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    const NetOpenRecord open{
        sizeof(NetOpenRecord), host.c_str(), port, 0, kNetOpenHttp, 0, nullptr};
    std::shared_ptr<NetConnection> connection = Open(user, open);
    if (!connection) {
        return 0;
    }
    // The connection is the transaction's own: closed on every way out.
    struct Closer {
        NetLibrary& library;
        std::shared_ptr<NetConnection> connection;
        ~Closer() {
            library.Withdraw(reinterpret_cast<uintptr_t>(connection.get()));
            library.CloseConnection(*connection);
        }
    } closer{*this, connection};

    NetHttpRequest copy = *request;
    // The caller's choice of path form is overruled: path-only is cleared, so the target depends
    // on whether the route goes through a proxy.
    copy.flags =
        (copy.flags | kHttpAddHost | kHttpPathUnlessProxied | kHttpProxyAuth) & ~kHttpPathOnly;
    // The array is copied so that a header can be added without touching the caller's record; the
    // strings themselves still belong to the caller. A negative count is taken as no headers.
    std::vector<NetHttpHeader> headers(request->headers,
                                       request->headers + std::max(request->header_count, 0));
    std::string agent_name = "User-Agent";
    std::string agent = UserAgent();
    bool has_agent = false;
    for (const NetHttpHeader& header : headers) {
        has_agent = has_agent || (header.name && EqualsNoCase(header.name, agent_name, 1));
    }
    if (!has_agent) {
        headers.push_back(NetHttpHeader{agent_name.data(), agent.data()});
    }
    // Taken only after the possible push_back, which may move the vector's storage. `agent_name`
    // and `agent` must outlive the write, since the added header merely points into them.
    copy.headers = headers.data();
    copy.header_count = static_cast<int32_t>(headers.size());
    {
        auto guard = connection->locks.Lock(ConnectionLocks::Which::kSend);
        if (WriteHttpRequest(connection->socket.get(), *user, copy, &connection->locks) ==
            kNetFailure) {
            return 0;
        }
    }
    // Taken only once the write has returned, because an NTLM write takes and releases this same
    // lock itself.
    auto guard = connection->locks.Lock(ConnectionLocks::Which::kReceive);
    NetHttpRequest* answer = ReadHttpAnswer(connection->socket.get(), 0, connection.get());
    if (!answer) {
        return 0;
    }
    // The body runs until the server closes; its "Content-Length" does not end it.
    std::string body;
    if (request->request_type != kHttpHead) {
        SocketStream stream(connection->socket.get());
        if (uint32_t error =
                ReadUntilClose(stream, kMaxBodyUntilClose, DeadlineIn(kBodyWaitMs), body)) {
            FreeAnswer(answer);
            return NetFail(error, 0);
        }
    }
    // One byte more than the body, for the closing zero: a body of 5 bytes takes 6, and
    // data_length says 5. An answer to a HEAD request gets a buffer holding just that zero.
    answer->data = static_cast<char*>(registry_->Heap().Alloc(body.size() + 1));
    if (!answer->data) {
        FreeAnswer(answer);
        return NetFail(kNetErrorOutOfMemory, 0);
    }
    std::memcpy(answer->data, body.c_str(), body.size() + 1);
    answer->data_length = static_cast<int32_t>(body.size());
    return reinterpret_cast<intptr_t>(answer);
}

std::string NetLibrary::UserAgent() {
    // Starts zeroed and the service's result is not looked at, so a service that writes nothing
    // leaves an empty text and the agent is the bare name. A version split into "1.2" and "beta"
    // adds "/1.2 (beta)".
    char text[32] = {};
    registry_->CallService("/System/GetVersionText", sizeof(text),
                           reinterpret_cast<intptr_t>(text));
    text[sizeof(text) - 1] = '\0';
    std::string first;
    std::string rest;
    SplitAtSpace(text, first, rest);
    std::string agent = "Torvex";
    if (!first.empty()) {
        agent += "/" + first;
    }
    if (!rest.empty()) {
        agent += " (" + rest + ")";
    }
    return agent.substr(0, kMaxUserAgent);
}

// Returns the error code itself, with 0 for success, unlike its neighbours that return a failure
// value. A null text replaces the stored headers with an empty string.
intptr_t NetLibrary::SetStickyHeaders(uintptr_t handle, intptr_t lparam) {
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user) {
        return kNetErrorBadArgument;
    }
    const auto* text = reinterpret_cast<const char*>(lparam);
    user->SetStickyHeaders(text ? text : "");
    return 0;
}

intptr_t NetLibrary::CreatePacketRecver(uintptr_t handle, intptr_t size) {
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    // The upper bound is there because GetMorePackets reports buffer sizes and counts as 32-bit
    // signed numbers.
    if (!connection || size <= 0 || size > INT32_MAX) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    auto receiver = std::make_shared<NetPacketReceiver>(connection, static_cast<size_t>(size));
    return reinterpret_cast<intptr_t>(Publish(receiver));
}

intptr_t NetLibrary::GetMorePackets(uintptr_t handle, intptr_t lparam) {
    auto* info = reinterpret_cast<NetPacketInfo*>(lparam);
    auto receiver = Find<NetPacketReceiver>(handle, kNetPacketReceiverTag);
    if (!receiver || !info || info->size != sizeof(NetPacketInfo)) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    // Held across the wait and the read, so calls on one receiver run one after another and the
    // buffer cannot shift under a transfer.
    std::lock_guard lock(receiver->mutex);
    if (info->bytes_used < 0 || static_cast<size_t>(info->bytes_used) > receiver->bytes_available) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    receiver->timeout_ms = info->timeout_ms;
    std::vector<char>& buffer = receiver->buffer;
    const auto used = static_cast<size_t>(info->bytes_used);
    if (used > 0) {
        // Moves the unread rest to the front. With 60 bytes held and 20 used, 40 move to offset 0,
        // and the next read appends at offset 40. The ranges may overlap, hence memmove.
        std::memmove(buffer.data(), buffer.data() + used, receiver->bytes_available - used);
        receiver->bytes_available -= used;
    } else if (receiver->bytes_available == buffer.size()) {
        receiver->bytes_available = 0;  // full and nothing taken: start afresh
    }
    // Writes the receiver's state back to the caller. bytes_used returns to 0, so passing the same
    // record again does not take the same bytes twice.
    auto fill = [&] {
        *info = NetPacketInfo{sizeof(NetPacketInfo),
                              receiver->timeout_ms,
                              0,
                              static_cast<int32_t>(receiver->bytes_available),
                              static_cast<int32_t>(buffer.size()),
                              buffer.data()};
    };
    NetConnection& connection = *receiver->connection;
    // Gateway connections skip the wait on the socket and go straight to the transfer.
    if (receiver->timeout_ms != kNetNoTimeout && !connection.through_gateway) {
        if (uint32_t error =
                WaitForSocket(connection.socket.get(), POLLIN, DeadlineIn(receiver->timeout_ms))) {
            // The buffer may already have been shifted above, so the caller needs the new counts
            // even though the wait failed.
            fill();
            return NetFail(error, kNetFailure);
        }
    }
    intptr_t received = 0;
    {
        auto guard = connection.locks.Lock(ConnectionLocks::Which::kReceive);
        received = TransferOn(connection, buffer.data() + receiver->bytes_available,
                              static_cast<int32_t>(buffer.size() - receiver->bytes_available), 0,
                              ConnectionLocks::Which::kReceive);
    }
    // On a close or an error the count stays as it was, so bytes kept from earlier calls remain
    // available. The return value counts only this read, while bytes_available includes the older
    // rest.
    if (received > 0) {
        receiver->bytes_available += static_cast<size_t>(received);
    }
    fill();
    return received;
}

intptr_t NetLibrary::SetPollingTimeout(uintptr_t handle, intptr_t seconds) {
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    if (!connection) {
        return kNetFailure;
    }
    // Stores the new value and returns the one it replaces in a single step, so the caller can put
    // the old setting back later.
    return connection->polling_timeout.exchange(static_cast<uint32_t>(seconds));
}

}  // namespace torvex
