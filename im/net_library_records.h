#pragma once

#include <cstddef>
#include <cstdint>

// The records and numbers of the network library's "Netlib/" services, as the protocol plug-ins
// see them. Every service takes (wParam, lParam) and answers one pointer-sized result; a record
// passed in lParam begins with its size in bytes, which must be the sizeof of the struct below
// (or of its short form where one is named). Texts are zero-terminated byte strings.
//
// A failure is told by the result and by the calling thread's last-error code, which the plug-in
// reads with "Netlib/GetLastError" (0, 0): Win32 and Winsock numbers (87 bad handle, record or
// argument, 1460 time-out, 10061 refused, ...).
namespace torvex {

// The library's objects: the address of a record whose first field is the tag of its kind.
using NetHandle = void*;

inline constexpr uint32_t kNetUserTag = 0x55534552;            // "USER"
inline constexpr uint32_t kNetConnectionTag = 0x434F4E4E;      // "CONN"
inline constexpr uint32_t kNetBindTag = 0x42494E44;            // "BIND"
inline constexpr uint32_t kNetPacketReceiverTag = 0x50434B54;  // "PCKT"

// The failure result of the services that answer a count or a socket (a 32-bit 0xFFFFFFFF).
inline constexpr intptr_t kNetFailure = -1;
// A time-out that never runs out.
inline constexpr uint32_t kNetNoTimeout = 0xFFFFFFFF;

struct NetBufferRecord;
struct NetHttpRequest;
struct NetOpenRecord;

// What the library hands to gatewayWrapSend: sends one buffer on a connection, as "Netlib/Send".
using NetSendFunction = intptr_t (*)(NetHandle connection, NetBufferRecord* buffer);
// What the library hands to gatewayUnwrapRecv: resizes the body's block; null when it cannot.
using NetResizeFunction = void* (*)(void* block, size_t bytes);

// The plug-in's gateway hooks (see NetUserRegistration).
// Nonzero to go on; must name the POST URL with "Netlib/SetHttpProxyInfo". The hello answer is
// null when the user has no hello URL.
using NetGatewayInit = int32_t (*)(NetHandle connection, const NetOpenRecord* open,
                                   NetHttpRequest* hello_answer);
// Nonzero for success.
using NetGatewayBegin = int32_t (*)(NetHandle connection, const NetOpenRecord* open);
// Wraps the data and sends it through `send`; answers the bytes accepted.
using NetGatewayWrapSend = intptr_t (*)(NetHandle connection, const char* data, int32_t length,
                                        uint32_t flags, NetSendFunction send);
// The unwrapped body (which may be `data` resized with `resize`), its length in *result_length;
// null to fail.
using NetGatewayUnwrapRecv = char* (*)(NetHttpRequest* answer_head, char* data, int32_t length,
                                       int32_t* result_length, NetResizeFunction resize);

// "Netlib/RegisterUser" (0, registration) -> user handle.
inline constexpr uint32_t NL_USER_INCOMING = 1;      // may bind ports
inline constexpr uint32_t NL_USER_OUTGOING = 2;      // may open connections and run transactions
inline constexpr uint32_t NL_USER_HTTP_GATEWAY = 4;  // tunnels through the HTTP gateway
inline constexpr uint32_t NL_USER_NO_OPTIONS = 8;    // descriptive_name may be missing

struct NetUserRegistration {
    uint32_t size;
    const char* settings_module;  // the user's unique key
    const char* descriptive_name;
    uint32_t flags;
    const char* gateway_hello_url;
    const char* gateway_user_agent;
    NetGatewayInit gateway_init;  // required with NL_USER_HTTP_GATEWAY
    NetGatewayBegin gateway_begin;
    NetGatewayWrapSend gateway_wrap_send;
    NetGatewayUnwrapRecv gateway_unwrap_recv;
    uintptr_t reserved;  // kept, never read
};

// "Netlib/GetUserSettings" and "Netlib/SetUserSettings" (user, settings). The texts that Get
// fills in are the library's own: neither freed nor kept by the caller.
inline constexpr int32_t NL_PROXY_SOCKS4 = 1;
inline constexpr int32_t NL_PROXY_SOCKS5 = 2;
inline constexpr int32_t NL_PROXY_HTTP = 3;   // CONNECT, else straight to the host
inline constexpr int32_t NL_PROXY_HTTPS = 4;  // CONNECT only

struct NetUserSettings {
    uint32_t size;
    int32_t use_proxy;
    int32_t proxy_type;
    const char* proxy_server;
    int32_t proxy_port;
    int32_t use_proxy_auth;
    const char* proxy_auth_user;
    const char* proxy_auth_password;
    int32_t use_proxy_auth_ntlm;
    int32_t dns_through_proxy;  // the proxy resolves host names
    int32_t specify_incoming_ports;
    const char* incoming_ports;  // port list: "5000-5002, 6000"
    int32_t specify_outgoing_ports;
    const char* outgoing_ports;
};

// "Netlib/Send" and "Netlib/Recv" (connection, buffer) -> bytes, 0 at the end of the stream on a
// receive, kNetFailure. The low 16 bits of the flags go to the socket call (1 out-of-band, 2 peek,
// 4 do not route, 8 wait for all).
inline constexpr uint32_t kNetPeekFlag = 2;
inline constexpr uint32_t kNetNoWrapFlag = 0x10000;  // skips the gateway's wrap and unwrap hooks
inline constexpr uint32_t kNetBypassGateway = 0x100000;

struct NetBufferRecord {
    char* buffer;
    int32_t length;
    uint32_t flags;
};

// "Netlib/Select" (0, record) and "Netlib/SelectEx" (0, record) -> as select(2): how many
// (list, socket) pairs are ready, 0 on time-out. A list ends at its first null or all-ones entry,
// or after 64 entries.
inline constexpr size_t kNetSelectListSize = 65;

struct NetSelectRecord {
    uint32_t size;
    uint32_t timeout_ms;  // kNetNoTimeout waits without limit
    NetHandle read[kNetSelectListSize];
    NetHandle write[kNetSelectListSize];
    NetHandle except[kNetSelectListSize];
};

struct NetSelectExRecord {
    uint32_t size;
    uint32_t timeout_ms;
    NetHandle read[kNetSelectListSize];
    NetHandle write[kNetSelectListSize];
    NetHandle except[kNetSelectListSize];
    // Filled by the library: nonzero where the handle at that position is ready.
    int32_t read_ready[kNetSelectListSize];
    int32_t write_ready[kNetSelectListSize];
    int32_t except_ready[kNetSelectListSize];
};

// "Netlib/Base64Encode" (0, record): output_capacity comes back as the bytes written, the
// terminating zero included.
struct NetBase64EncodeRecord {
    char* output;
    int32_t output_capacity;
    const uint8_t* input;
    int32_t input_length;
};

// "Netlib/Base64Decode" (0, record): output_capacity comes back as the decoded length.
struct NetBase64DecodeRecord {
    const char* input;
    int32_t input_length;
    uint8_t* output;
    int32_t output_capacity;
};

// "Netlib/UrlEncode" (0, text) -> a new text allocated with malloc: the plug-in frees it with free.

// "Netlib/OpenConnection" (user, record) -> connection handle.
inline constexpr uint32_t kNetOpenHttp = 1;     // an HTTP connection: through an HTTP proxy as is
inline constexpr uint32_t kNetOpenTimeout = 4;  // timeout and wait_callback are given

// Called once a second while a connection is being made, with the seconds left; 0 gives up.
using NetWaitCallback = int32_t (*)(int32_t* remaining_seconds);

struct NetOpenRecord {
    uint32_t size;     // kNetOpenRecordShortSize, or sizeof with the last two fields
    const char* host;  // a name or a dotted address
    uint16_t port;
    uint16_t unused;
    uint32_t flags;
    uint32_t timeout;  // seconds
    NetWaitCallback wait_callback;
};
inline constexpr uint32_t kNetOpenRecordShortSize = offsetof(NetOpenRecord, timeout);

// "Netlib/BindPort" (user, record) -> bind handle. The callback runs on the bind's own thread
// with each accepted connection, which is the plug-in's to close.
using NetAcceptCallback = void (*)(NetHandle connection, uint32_t remote_address, void* argument);

struct NetBindRecord {
    uint32_t size;  // kNetBindRecordShortSize, or sizeof with the argument
    NetAcceptCallback callback;
    uint32_t external_address;  // out: this machine's address, host byte order
    uint16_t port;              // in: the wanted port or 0; out: the bound port
    uint16_t unused;
    void* argument;
};
inline constexpr uint32_t kNetBindRecordShortSize = offsetof(NetBindRecord, argument);

// HTTP: "Netlib/SendHttpRequest" (connection, request) -> bytes sent; "Netlib/RecvHttpHeaders"
// (connection, read flags) -> answer; "Netlib/HttpTransaction" (user, request) -> answer with the
// body as data; "Netlib/FreeHttpRequestStruct" (0, answer) -> 1.
inline constexpr int32_t kHttpGet = 1;
inline constexpr int32_t kHttpPost = 2;
inline constexpr int32_t kHttpConnect = 3;
inline constexpr int32_t kHttpHead = 4;

inline constexpr uint32_t kHttpAddHost = 0x1;  // a "Host" header from the URL
inline constexpr uint32_t kHttpPathOnly = 0x2;
inline constexpr uint32_t kHttpPathUnlessProxied = 0x4;  // the full URL through an HTTP proxy
inline constexpr uint32_t kHttpProxyAuth = 0x8;

struct NetHttpHeader {
    char* name;
    char* value;  // a header without a value is not sent
};

// A request, or an answer (request_type 0) that the library made and the caller frees.
struct NetHttpRequest {
    uint32_t size;
    int32_t request_type;
    uint32_t flags;
    char* url;
    NetHttpHeader* headers;
    int32_t header_count;
    char* data;
    int32_t data_length;
    int32_t result_code;   // the answer's status
    char* description;     // the answer's reason text
    NetHandle connection;  // the connection the answer was read from
};

// "Netlib/SetHttpProxyInfo" (connection, info): the gateway's URLs and sequence numbers.
inline constexpr uint32_t kGatewayNumberedGet = 1;
inline constexpr uint32_t kGatewayNumberedPost = 2;
inline constexpr uint32_t kGatewayAdvanceBoth = 4;

struct NetGatewayInfo {
    uint32_t size;
    uint32_t flags;
    const char* post_url;  // required
    const char* get_url;   // or null: no polling
    int32_t get_sequence;
    int32_t post_sequence;
};

// "Netlib/CreatePacketRecver" (connection, buffer size) -> receiver; "Netlib/GetMorePackets"
// (receiver, info) -> bytes received this call, 0 when the peer closed, kNetFailure.
struct NetPacketInfo {
    uint32_t size;
    uint32_t timeout_ms;
    int32_t bytes_used;  // in: how many of the waiting bytes the caller has taken
    int32_t bytes_available;
    int32_t buffer_size;
    char* buffer;
};

}  // namespace torvex
