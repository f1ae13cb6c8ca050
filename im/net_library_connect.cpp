#include "im/net_library.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <string>
#include <system_error>

#include "foundation/text_helpers.h"
#include "im/http_answer_reader.h"
#include "im/http_request_head.h"
#include "im/net_last_error.h"
#include "im/net_socket.h"
#include "im/net_stream.h"
#include "im/port_list.h"
#include "im/service_registry.h"
#include "im/socks_client.h"
#include "platform/log.h"

namespace torvex {
namespace {

// Connection attempts closer together than the gap wait before connecting.
constexpr auto kAttemptGap = std::chrono::milliseconds(1000);
constexpr auto kAttemptPause = std::chrono::milliseconds(1200);
constexpr uint32_t kDefaultConnectSeconds = 60;
// How long a proxy may take to accept what the handshake writes.
constexpr uint32_t kProxyWritableMs = 30000;
constexpr int kListenBacklog = 5;

bool IsLongOpenRecord(const NetOpenRecord& record) {
    return record.size == sizeof(NetOpenRecord);
}

// Rounds of a second until the connection is made or fails; every round without news asks the
// plug-in's callback, if any, and takes a second off the time left.
uint32_t AwaitConnect(int fd, int32_t remaining, NetWaitCallback wait_callback) {
    for (;;) {
        pollfd entry{fd, POLLIN | POLLOUT | POLLPRI, 0};
        const int ready = poll(&entry, 1, 1000);
        if (ready < 0 && errno != EINTR) {
            return SocketErrorCode(errno);
        }
        if (ready > 0) {
            const uint32_t error = PendingSocketError(fd);
            if (error != kNetErrorNone) {
                return error;
            }
            // Readable before it is writable: the peer sent something odd and went.
            return (entry.revents & POLLOUT) ? kNetErrorNone : kNetErrorConnectionReset;
        }
        if (ready == 0 && ((wait_callback && wait_callback(&remaining) == 0) || --remaining <= 0)) {
            return kNetErrorTimeout;
        }
    }
}

}  // namespace

intptr_t NetLibrary::OpenConnection(uintptr_t handle, intptr_t lparam) {
    const auto* record = reinterpret_cast<const NetOpenRecord*>(lparam);
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user || !(user->flags & NL_USER_OUTGOING) || !record ||
        (record->size != kNetOpenRecordShortSize && record->size != sizeof(NetOpenRecord)) ||
        !record->host || *record->host == '\0' || record->port == 0) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    std::shared_ptr<NetConnection> connection = Open(user, *record);
    if (!connection) {
        return 0;
    }
    {
        std::lock_guard lock(library_mutex_);
        opened_.push_back(connection);
    }
    return reinterpret_cast<intptr_t>(connection.get());
}

std::shared_ptr<NetConnection> NetLibrary::Open(const std::shared_ptr<NetUser>& user,
                                                const NetOpenRecord& record) {
    auto connection = std::make_shared<NetConnection>(user);
    connection->socket = NewTcpSocket();
    if (!connection->socket.valid()) {
        SetNetLastError(SocketErrorCode(errno));
        return nullptr;
    }
    const UserSettings settings = user->Settings();
    if (settings.specify_outgoing_ports && !settings.outgoing_ports.empty()) {
        PortSet ports;
        ParsePortList(settings.outgoing_ports, ports);
        BindToListedPort(connection->socket.get(), ports);  // unbound when none is free
    }
    const uint32_t address =
        ResolveHost(settings.use_proxy ? settings.proxy_server.c_str() : record.host);
    if (address == 0) {
        SetNetLastError(kNetErrorHostNotFound);
        return nullptr;
    }
    connection->destination = SocketAddress(
        address, settings.use_proxy ? static_cast<uint16_t>(settings.proxy_port) : record.port);
    if (uint32_t error =
            ConnectWithTimeout(connection->socket.get(), connection->destination, &record)) {
        SetNetLastError(error);
        return nullptr;
    }
    // Published before the handshake: a gateway's hooks use the handle while it is set up.
    if (!Publish(connection)) {
        return nullptr;
    }
    uint32_t error = kNetErrorNone;
    if (settings.use_proxy) {
        error = ProxyHandshake(*connection, record, settings);
    }
    if (error != kNetErrorNone) {
        Withdraw(reinterpret_cast<uintptr_t>(connection.get()));
        CloseConnection(*connection);
        SetNetLastError(error);
        return nullptr;
    }
    return connection;
}

uint32_t NetLibrary::ConnectWithTimeout(int fd, const sockaddr_in& address,
                                        const NetOpenRecord* record) {
    const bool long_form = record && IsLongOpenRecord(*record) && (record->flags & kNetOpenTimeout);
    int32_t remaining = long_form && record->timeout != 0
                            ? static_cast<int32_t>(std::min<uint32_t>(record->timeout, INT32_MAX))
                            : static_cast<int32_t>(kDefaultConnectSeconds);
    const NetWaitCallback wait_callback = long_form ? record->wait_callback : nullptr;

    bool too_soon = false;
    {
        std::lock_guard lock(library_mutex_);
        const NetClock::TimePoint now = clock_.Now();
        too_soon = now - last_attempt_ < kAttemptGap;
        last_attempt_ = now;
    }
    if (too_soon) {
        clock_.Sleep(kAttemptPause);
    }

    if (!SetNonBlocking(fd, true)) {
        return SocketErrorCode(errno);
    }
    uint32_t error = kNetErrorNone;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = errno == EINPROGRESS ? AwaitConnect(fd, remaining, wait_callback)
                                     : SocketErrorCode(errno);
    }
    if (!SetNonBlocking(fd, false) && error == kNetErrorNone) {
        error = SocketErrorCode(errno);
    }
    SetNetLastError(error);
    return error;
}

uint32_t NetLibrary::ProxyHandshake(NetConnection& connection, const NetOpenRecord& record,
                                    const UserSettings& settings) {
    const bool http_proxy = settings.ThroughHttpProxy();
    if (http_proxy && (record.flags & kNetOpenHttp)) {
        return kNetErrorNone;  // its requests go to the proxy with full URLs
    }
    if (uint32_t error =
            WaitForSocket(connection.socket.get(), POLLOUT, DeadlineIn(kProxyWritableMs))) {
        return error;
    }
    SocksRequest socks{record.host,
                       record.port,
                       settings.dns_through_proxy != 0,
                       settings.use_proxy_auth != 0,
                       settings.proxy_auth_user,
                       settings.proxy_auth_password};
    SocketStream stream(connection.socket.get());
    switch (settings.proxy_type) {
        case NL_PROXY_SOCKS4:
            return SocksConnect4(stream, socks);
        case NL_PROXY_SOCKS5:
            return SocksConnect5(stream, socks);
        case NL_PROXY_HTTP:
            if (connection.user->flags & NL_USER_HTTP_GATEWAY) {
                return GatewaySetUp(connection, record);
            }
            if (HttpConnect(connection, record, settings) == kNetErrorNone) {
                return kNetErrorNone;
            }
            return ConnectStraight(connection, record);
        case NL_PROXY_HTTPS:
            return HttpConnect(connection, record, settings);
        default:
            return kNetErrorBadArgument;
    }
}

uint32_t NetLibrary::HttpConnect(NetConnection& connection, const NetOpenRecord& record,
                                 const UserSettings& settings) {
    const bool by_name = !IsDottedAddress(record.host);
    std::string host = record.host;
    if (by_name && !settings.dns_through_proxy) {
        const uint32_t address = ResolveHost(record.host);
        if (address == 0) {
            return kNetErrorHostNotFound;
        }
        host = DottedAddress(address);
    }
    std::string target = Format("%s:%u", host.c_str(), static_cast<unsigned>(record.port));
    std::string host_name = "Host";
    NetHttpHeader host_header{host_name.data(), target.data()};
    NetHttpRequest request{};
    request.size = sizeof(NetHttpRequest);
    request.request_type = kHttpConnect;
    request.flags = kHttpProxyAuth | kHttpHandedOn;
    request.url = target.data();
    if (by_name && settings.dns_through_proxy) {
        request.headers = &host_header;
        request.header_count = 1;
    }
    {
        auto guard = connection.locks.Lock(ConnectionLocks::Which::kSend);
        if (WriteHttpRequest(connection.socket.get(), *connection.user, request,
                             &connection.locks) == kNetFailure) {
            return NetLastError();
        }
    }
    NetHttpRequest* answer = nullptr;
    {
        auto guard = connection.locks.Lock(ConnectionLocks::Which::kReceive);
        answer = ReadHttpAnswer(connection.socket.get(), kHttpHandedOn, &connection);
    }
    if (!answer) {
        return NetLastError();
    }
    const uint32_t error = HttpStatusToError(answer->result_code);
    FreeAnswer(answer);
    return error;
}

uint32_t NetLibrary::ConnectStraight(NetConnection& connection, const NetOpenRecord& record) {
    platform::UniqueFd socket = NewTcpSocket();
    if (!socket.valid()) {
        return SocketErrorCode(errno);
    }
    const uint32_t address = ResolveHost(record.host);
    if (address == 0) {
        return kNetErrorHostNotFound;
    }
    const sockaddr_in target = SocketAddress(address, record.port);
    if (uint32_t error = ConnectWithTimeout(socket.get(), target, &record)) {
        return error;
    }
    std::lock_guard lock(handles_mutex_);
    connection.socket = std::move(socket);
    connection.destination = target;
    return kNetErrorNone;
}

intptr_t NetLibrary::BindPort(uintptr_t handle, intptr_t lparam) {
    auto* record = reinterpret_cast<NetBindRecord*>(lparam);
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user || !(user->flags & NL_USER_INCOMING) || !record || !record->callback ||
        (record->size != kNetBindRecordShortSize && record->size != sizeof(NetBindRecord))) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    auto listening = std::make_shared<ListeningSocket>();
    listening->user = user;
    listening->callback = record->callback;
    listening->argument = record->size == sizeof(NetBindRecord) ? record->argument : nullptr;
    listening->fd = NewTcpSocket();
    if (!listening->fd.valid()) {
        return NetFail(SocketErrorCode(errno), 0);
    }
    const int reuse = 1;
    setsockopt(listening->fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

    const UserSettings settings = user->Settings();
    if (record->port != 0 || !settings.specify_incoming_ports || settings.incoming_ports.empty()) {
        const sockaddr_in any = SocketAddress(htonl(INADDR_ANY), record->port);
        if (bind(listening->fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
            return NetFail(SocketErrorCode(errno), 0);
        }
    } else {
        PortSet ports;
        if (ParsePortList(settings.incoming_ports, ports) == 0 ||
            BindToListedPort(listening->fd.get(), ports) == 0) {
            return NetFail(kNetErrorAddressInUse, 0);
        }
    }
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (listen(listening->fd.get(), kListenBacklog) != 0 ||
        getsockname(listening->fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return NetFail(SocketErrorCode(errno), 0);
    }
    record->port = ntohs(bound.sin_port);
    record->external_address = ExternalAddress();

    auto bind = std::make_shared<NetBind>();
    bind->listening = listening;
    if (!StartAcceptThread(*bind)) {
        return NetFail(kNetErrorOutOfMemory, 0);
    }
    {
        std::lock_guard lock(library_mutex_);
        binds_.push_back(bind);
    }
    if (!Publish(bind)) {
        CloseObject(bind);
        CloseBind(*bind);
        return 0;
    }
    return reinterpret_cast<intptr_t>(bind.get());
}

bool NetLibrary::StartAcceptThread(NetBind& bind) {
    {
        std::lock_guard lock(threads_mutex_);
        ++accept_threads_;
    }
    auto finished = [this] {
        {
            std::lock_guard lock(threads_mutex_);
            --accept_threads_;
        }
        threads_changed_.notify_all();
    };
    // The thread has started once it has told the plug-ins of itself ("/Thread/Push").
    std::promise<void> started;
    std::future<void> running = started.get_future();
    try {
        bind.accept_thread = std::thread([this, listening = bind.listening, &started, finished] {
            registry_->CallService("/Thread/Push", 0, 0);
            started.set_value();
            try {
                AcceptLoop(listening);
            } catch (const std::exception& error) {
                LogLine(std::string("the accept thread ended on an exception: ") + error.what());
            }
            registry_->CallService("/Thread/Pop", 0, 0);
            finished();
        });
    } catch (const std::system_error&) {
        finished();
        return false;
    }
    running.wait();
    return true;
}

void NetLibrary::AcceptLoop(std::shared_ptr<ListeningSocket> listening) {
    for (;;) {
        sockaddr_in remote{};
        socklen_t length = sizeof(remote);
        platform::UniqueFd accepted(accept4(
            listening->fd.get(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC));
        if (!accepted.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // closing the bind shuts its socket down
        }
        auto connection = std::make_shared<NetConnection>(listening->user);
        connection->socket = std::move(accepted);
        connection->destination = remote;
        NetHandle handle = Publish(connection);
        if (!handle) {
            return;
        }
        // An exception must not unwind through the plug-in's callback or end the thread
        // unreported.
        try {
            listening->callback(handle, ntohl(remote.sin_addr.s_addr), listening->argument);
        } catch (const std::exception& error) {
            LogLine(std::string("a plug-in's accept callback failed: ") + error.what());
        }
    }
}

}  // namespace torvex
