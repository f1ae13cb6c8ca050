#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "im/net_library_records.h"
#include "platform/unique_fd.h"

// The objects behind the network library's handles. A handle is the address of one of them; its
// first field is the tag of its kind.
namespace torvex {

struct NetObject {
    explicit NetObject(uint32_t kind) : tag(kind) {}
    uint32_t tag;
};

// A user's settings with texts of their own; an empty text stands for none.
struct UserSettings {
    int32_t use_proxy = 0;
    int32_t proxy_type = NL_PROXY_SOCKS5;
    std::string proxy_server;
    int32_t proxy_port = 1080;
    int32_t use_proxy_auth = 0;
    std::string proxy_auth_user;
    std::string proxy_auth_password;
    int32_t use_proxy_auth_ntlm = 0;
    int32_t dns_through_proxy = 1;
    int32_t specify_incoming_ports = 0;
    std::string incoming_ports;
    int32_t specify_outgoing_ports = 0;
    std::string outgoing_ports;

    static UserSettings From(const NetUserSettings& record);
    // The record with these values; its texts point into this object.
    void Fill(NetUserSettings& record) const;

    // An HTTP proxy of either kind (CONNECT with or without the direct fallback) is in use.
    bool ThroughHttpProxy() const {
        return use_proxy && (proxy_type == NL_PROXY_HTTP || proxy_type == NL_PROXY_HTTPS);
    }
};

// One plug-in registered with the library: its registration, texts copied, and its settings.
class NetUser : public NetObject {
public:
    explicit NetUser(const NetUserRegistration& registration);

    const std::string settings_module;
    const std::string descriptive_name;
    const uint32_t flags;
    const std::string gateway_hello_url;
    const std::string gateway_user_agent;
    const NetGatewayInit gateway_init;
    const NetGatewayBegin gateway_begin;
    const NetGatewayWrapSend gateway_wrap_send;
    const NetGatewayUnwrapRecv gateway_unwrap_recv;
    const uintptr_t reserved;

    UserSettings Settings() const;
    void SetSettings(UserSettings settings);
    // The settings record with the user's own texts in it.
    void FillSettings(NetUserSettings& record) const;

    std::string StickyHeaders() const;
    void SetStickyHeaders(std::string headers);

private:
    mutable std::mutex mutex_;
    UserSettings settings_;
    std::string sticky_headers_;
};

// A connection's send lock and receive lock. A thread may take a lock it holds again; one thread
// may send while another receives. WaitIdle returns once no thread holds or waits for either.
class ConnectionLocks {
public:
    enum class Which { kSend, kReceive };

    class [[nodiscard]] Guard {
    public:
        Guard(ConnectionLocks& locks, Which which);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ConnectionLocks& locks_;
        std::recursive_mutex& mutex_;
    };

    Guard Lock(Which which) { return Guard(*this, which); }
    void WaitIdle();

private:
    std::recursive_mutex send_;
    std::recursive_mutex receive_;
    std::mutex state_;
    std::condition_variable idle_;
    int busy_ = 0;  // threads holding or waiting
};

// What a connection that runs through the HTTP gateway keeps.
struct GatewaySession {
    // The gateway's URLs and sequence numbers, the pending sends and the request socket's number,
    // under this lock.
    std::mutex mutex;
    std::condition_variable changed;  // a send became pending, or the connection is closing
    uint32_t flags = 0;
    std::string post_url;
    std::string get_url;  // empty: no polling
    int32_t get_sequence = 1;
    int32_t post_sequence = 1;
    std::deque<std::string> pending;  // oldest first
    bool closing = false;
    // The socket of the last gateway request, kept to read its answer.
    platform::UniqueFd socket;

    // The receiving side, under the connection's receive lock.
    std::string buffered;  // answer bytes not yet handed to the plug-in
    std::chrono::steady_clock::time_point last_request;
    int32_t retries = 0;
};

class NetConnection : public NetObject {
public:
    explicit NetConnection(std::shared_ptr<NetUser> owner)
        : NetObject(kNetConnectionTag), user(std::move(owner)) {}

    const std::shared_ptr<NetUser> user;
    platform::UniqueFd socket;
    sockaddr_in destination{};  // the proxy, or the target itself
    ConnectionLocks locks;
    std::atomic<bool> through_gateway{false};
    GatewaySession gateway;
    std::atomic<uint32_t> polling_timeout{0};  // seconds
};

// The listening socket of a bind and what its accept thread hands each connection to.
struct ListeningSocket {
    platform::UniqueFd fd;
    std::shared_ptr<NetUser> user;
    NetAcceptCallback callback = nullptr;
    void* argument = nullptr;
};

class NetBind : public NetObject {
public:
    NetBind() : NetObject(kNetBindTag) {}
    ~NetBind();  // the thread must have been joined or let go

    std::shared_ptr<ListeningSocket> listening;
    std::thread accept_thread;
};

class NetPacketReceiver : public NetObject {
public:
    NetPacketReceiver(std::shared_ptr<NetConnection> source, size_t size)
        : NetObject(kNetPacketReceiverTag), connection(std::move(source)), buffer(size) {}

    const std::shared_ptr<NetConnection> connection;
    std::mutex mutex;
    uint32_t timeout_ms = kNetNoTimeout;
    size_t bytes_available = 0;
    std::vector<char> buffer;
};

}  // namespace torvex
