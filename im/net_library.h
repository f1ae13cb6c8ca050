#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "im/net_clock.h"
#include "im/net_library_records.h"
#include "im/net_objects.h"

namespace torvex {

class ServiceRegistry;
struct HttpAnswerHead;

// The network library of the protocol plug-ins, reached only through the "Netlib/" services of
// the registry (records and numbers in im/net_library_records.h): users with their proxy
// settings; outgoing connections, direct or through SOCKS 4, 4a, 5 and HTTP proxies; listening
// ports with an accept thread each; socket I/O and select; HTTP/1.0 requests, answers and
// transactions with Basic or NTLM proxy authentication; packet receivers; and the HTTP gateway
// tunnel. It connects only to the hosts and ports a plug-in names (or its configured proxy), and
// bounds everything a server, proxy or gateway sends.
//
// Services run on the calling plug-in's thread; any thread may call any of them. Failures are
// told by the result and the thread's last-error code ("Netlib/GetLastError").
class NetLibrary {
public:
    explicit NetLibrary(NetClock& clock = SystemNetClock());
    ~NetLibrary();

    NetLibrary(const NetLibrary&) = delete;
    NetLibrary& operator=(const NetLibrary&) = delete;

    // Registers the services; from then on the plug-ins may call them.
    void Start(ServiceRegistry& registry);
    // Closes every handle still open (users, connections, binds with their threads, packet
    // receivers) and refuses later calls. Not from a plug-in's callback.
    void Stop();

private:
    using Service = intptr_t (NetLibrary::*)(uintptr_t wparam, intptr_t lparam);
    struct ServiceEntry;
    static const ServiceEntry kServices[];

    // Handles (net_library.cpp). Find answers null, with error 87, for anything but a live
    // handle of that kind.
    template <typename Object>
    std::shared_ptr<Object> Find(uintptr_t handle, uint32_t tag);
    NetHandle Publish(const std::shared_ptr<NetObject>& object);
    std::shared_ptr<NetObject> Withdraw(uintptr_t handle);
    void CloseObject(const std::shared_ptr<NetObject>& object);
    void CloseConnection(NetConnection& connection);
    void CloseBind(NetBind& bind);

    // Users, handles, socket I/O, select and encodings (net_library.cpp).
    intptr_t RegisterUser(uintptr_t, intptr_t registration);
    intptr_t GetUserSettings(uintptr_t user, intptr_t settings);
    intptr_t SetUserSettings(uintptr_t user, intptr_t settings);
    intptr_t CloseHandle(uintptr_t handle, intptr_t);
    intptr_t GetSocket(uintptr_t handle, intptr_t);
    intptr_t Send(uintptr_t connection, intptr_t buffer);
    intptr_t Recv(uintptr_t connection, intptr_t buffer);
    intptr_t Select(uintptr_t, intptr_t record);
    intptr_t SelectEx(uintptr_t, intptr_t record);
    intptr_t UrlEncode(uintptr_t, intptr_t text);
    intptr_t Base64Encode(uintptr_t, intptr_t record);
    intptr_t Base64Decode(uintptr_t, intptr_t record);
    intptr_t GetLastError(uintptr_t, intptr_t);
    template <typename Record>
    intptr_t SelectOn(Record& record, int32_t* ready[3]);
    // A send or a receive of a buffer record, under the connection's send or receive lock.
    intptr_t Transfer(uintptr_t connection, intptr_t buffer, ConnectionLocks::Which which);
    // Under the lock: through the gateway, or on the socket.
    intptr_t TransferOn(NetConnection& connection, char* data, int32_t length, uint32_t flags,
                        ConnectionLocks::Which which);

    // Connections and listening ports (net_library_connect.cpp).
    intptr_t OpenConnection(uintptr_t user, intptr_t record);
    intptr_t BindPort(uintptr_t user, intptr_t record);
    // A published connection, set up as the user's settings say; null with the error set.
    std::shared_ptr<NetConnection> Open(const std::shared_ptr<NetUser>& user,
                                        const NetOpenRecord& record);
    uint32_t ConnectWithTimeout(int fd, const sockaddr_in& address, const NetOpenRecord* record);
    uint32_t ProxyHandshake(NetConnection& connection, const NetOpenRecord& record,
                            const UserSettings& settings);
    uint32_t HttpConnect(NetConnection& connection, const NetOpenRecord& record,
                         const UserSettings& settings);
    uint32_t ConnectStraight(NetConnection& connection, const NetOpenRecord& record);
    // Starts the bind's accept thread and waits until it runs.
    bool StartAcceptThread(NetBind& bind);
    void AcceptLoop(std::shared_ptr<ListeningSocket> listening);

    // HTTP, sticky headers, packet receivers (net_library_http.cpp).
    intptr_t SendHttpRequest(uintptr_t connection, intptr_t request);
    intptr_t RecvHttpHeaders(uintptr_t connection, intptr_t flags);
    intptr_t FreeHttpRequestStruct(uintptr_t, intptr_t answer);
    intptr_t HttpTransaction(uintptr_t user, intptr_t request);
    intptr_t SetStickyHeaders(uintptr_t user, intptr_t text);
    intptr_t CreatePacketRecver(uintptr_t connection, intptr_t size);
    intptr_t GetMorePackets(uintptr_t receiver, intptr_t info);
    intptr_t SetPollingTimeout(uintptr_t connection, intptr_t seconds);
    // Writes the request on the socket with the user's proxy authentication and sticky headers;
    // an NTLM negotiation reads the proxy's answer on it too, under the receive lock when one is
    // given. Bytes sent, or kNetFailure with the error set.
    intptr_t WriteHttpRequest(int fd, const NetUser& user, const NetHttpRequest& request,
                              ConnectionLocks* locks);
    intptr_t WriteNtlmRequest(int fd, const NetUser& user, const UserSettings& settings,
                              const NetHttpRequest& request, const std::string& target,
                              ConnectionLocks* locks);
    // Reads an answer's head off the socket into a new answer record; null with the error set.
    NetHttpRequest* ReadHttpAnswer(int fd, uint32_t flags, NetHandle connection);
    NetHttpRequest* MakeAnswer(const HttpAnswerHead& head, NetHandle connection);
    void FreeAnswer(NetHttpRequest* answer);
    std::string UserAgent();

    // The HTTP gateway (net_library_gateway.cpp). The receiving side runs under the
    // connection's receive lock, a send under its send lock.
    intptr_t SetHttpProxyInfo(uintptr_t connection, intptr_t info);
    // From the connection's opening, once it reaches the proxy: 0 or the failure code.
    uint32_t GatewaySetUp(NetConnection& connection, const NetOpenRecord& record);
    // A poll, or the post of the oldest pending send, on a new socket to the proxy, kept to read
    // its answer.
    uint32_t GatewayRequest(NetConnection& connection);
    uint32_t ConnectToProxy(const NetConnection& connection, platform::UniqueFd& socket);
    intptr_t GatewaySend(NetConnection& connection, const char* data, int32_t length,
                         uint32_t flags);
    intptr_t GatewayPost(NetConnection& connection, std::string data);
    intptr_t GatewayRecv(NetConnection& connection, char* data, int32_t length, uint32_t flags);
    // Sends a gateway request; without a GET URL only once a send is pending or the polling
    // time has passed.
    uint32_t GatewayStart(NetConnection& connection, bool polling);
    uint32_t GatewayWaitForPending(NetConnection& connection);
    void GatewayDropSocket(NetConnection& connection);
    uint32_t Unwrap(NetConnection& connection, const HttpAnswerHead& head, std::string& body);
    intptr_t GatewayHandOver(NetConnection& connection, char* data, int32_t length, uint32_t flags);

    // What a plug-in's gateway hooks are handed: they find their library among the running ones.
    static intptr_t SendForHook(NetHandle connection, NetBufferRecord* buffer);
    static intptr_t SendNothing(NetHandle connection, NetBufferRecord* buffer);
    static void* ResizeForHook(void* block, size_t bytes);

    NetClock& clock_;
    ServiceRegistry* registry_ = nullptr;

    // The handle table, and the handle mutex of socket closing.
    std::mutex handles_mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<NetObject>> handles_;
    bool running_ = false;

    // The library lock: users, opened connections, binds and the last connection attempt.
    std::mutex library_mutex_;
    std::vector<std::shared_ptr<NetUser>> users_;
    std::vector<std::shared_ptr<NetConnection>> opened_;
    std::vector<std::shared_ptr<NetBind>> binds_;
    NetClock::TimePoint last_attempt_{};

    // Accept threads still running, a closed bind's among them.
    std::mutex threads_mutex_;
    std::condition_variable threads_changed_;
    int accept_threads_ = 0;
};

}  // namespace torvex
