#include "tools/local_service/web_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/log.h"
#include "tools/local_service/serving_thread.h"

namespace torvex::local_service {
namespace {

// One request while its body arrives.
struct PendingRequest {
    std::string body;
    bool too_large = false;
};

void FreeBody(void* body) {
    delete static_cast<std::string*>(body);
}

// Hands the answer's body to the library as it is, to be freed once sent.
MHD_Result Reply(MHD_Connection* connection, HttpAnswer answer) {
    auto* body = new std::string(std::move(answer.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), &FreeBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return result;
}

HttpAnswer TooLarge() {
    return HttpAnswer{413, "text/plain", ""};
}

MHD_Result CollectArgument(void* map, MHD_ValueKind, const char* key, const char* value) {
    auto* query = static_cast<std::map<std::string, std::string, std::less<>>*>(map);
    if (key) {
        (*query)[key] = value ? value : "";
    }
    return MHD_YES;
}

std::string PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

struct WebServer::Impl {
    explicit Impl(const ConnectionLimits& limits) : limits(limits) {}

    const ConnectionLimits limits;
    std::unique_ptr<ConnectionGate> gate;
    platform::UniqueFd listener;
    // Each with its daemon; they go before the gate, whose books their daemons tell.
    std::vector<std::unique_ptr<ServingThread>> threads;
    Handler handler;
    // PEM texts the library reads for as long as the daemon runs.
    std::string cert;
    std::string key;

    // The request line has come: the first step of the request.
    static void* RequestLine(void* self, const char* /*uri*/, MHD_Connection* connection) {
        static_cast<Impl*>(self)->gate->HeadStep(SocketOf(connection));
        return nullptr;
    }

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* /*version*/, const char* upload_data,
                             size_t* upload_data_size, void** context) {
        ConnectionGate& gate = *static_cast<Impl*>(self)->gate;
        const int socket = SocketOf(connection);
        auto* pending = static_cast<PendingRequest*>(*context);
        if (!pending) {
            gate.HeadStep(socket);
            pending = new PendingRequest;
            *context = pending;
            const char* length =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            // Refused before the body is asked for, so a client that waits for "100 Continue"
            // never sends it.
            if (length && std::strtoull(length, nullptr, 10) > kMaxBodyBytes) {
                pending->too_large = true;
                return Reply(connection, TooLarge());
            }
            return MHD_YES;
        }
        if (*upload_data_size != 0) {
            gate.BodyArrived(socket, *upload_data_size);
            if (!pending->too_large) {
                pending->body.append(upload_data, *upload_data_size);
                if (pending->body.size() > kMaxBodyBytes) {
                    pending->too_large = true;
                    pending->body = std::string();
                }
            }
            *upload_data_size = 0;
            return MHD_YES;
        }
        gate.RequestWhole(socket);
        if (pending->too_large) {
            return Reply(connection, TooLarge());
        }
        std::map<std::string, std::string, std::less<>> query;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArgument, &query);
        const std::string peer = PeerOf(connection);
        const HttpCall call{method, url, query, pending->body, peer};
        // Nothing may leave this callback of the server's threads: a failure is the request's.
        try {
            return Reply(connection, static_cast<Impl*>(self)->handler(call));
        } catch (const std::exception& error) {
            LogLine(std::string("service: a request failed: ") + error.what());
            return Reply(connection, HttpAnswer{500, "text/plain", ""});
        }
    }

    // The gate's books follow the library's connections: one closed frees its place.
    static void Notify(void* self, MHD_Connection* connection, void** /*socket_context*/,
                       MHD_ConnectionNotificationCode code) {
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            static_cast<Impl*>(self)->Free(connection);
        }
    }

    // Every answer closes its connection, so one whose request has ended frees its place at
    // once, rather than when the library next gets round to closing it: by then its client may
    // already be on to its next connection.
    static void Completed(void* self, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode /*code*/) {
        delete static_cast<PendingRequest*>(*context);
        *context = nullptr;
        static_cast<Impl*>(self)->Free(connection);
    }

    void Free(MHD_Connection* connection) {
        if (const int socket = SocketOf(connection); socket >= 0) {
            gate->Closed(socket);
        }
    }

    // The connection's socket; -1 when the library does not tell.
    static int SocketOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        return info ? info->connect_fd : -1;
    }
};

WebServer::WebServer(const ConnectionLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(const std::string& address, uint16_t port, Handler handler) {
    return Listen(address, port, std::move(handler), false);
}

bool WebServer::StartTls(const std::string& address, uint16_t port, Handler handler,
                         const std::string& cert_file, const std::string& key_file) {
    impl_->cert = ReadFile(cert_file);
    impl_->key = ReadFile(key_file);
    if (impl_->cert.empty() || impl_->key.empty() ||
        MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        return false;
    }
    return Listen(address, port, std::move(handler), true);
}

bool WebServer::Listen(const std::string& address, uint16_t port, Handler handler, bool tls) {
    impl_->handler = std::move(handler);
    sockaddr_in bind_address{};
    bind_address.sin_family = AF_INET;
    bind_address.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bind_address.sin_addr) != 1) {
        return false;
    }
    impl_->listener = ListenOn(bind_address, impl_->limits);
    if (!impl_->listener.valid()) {
        return false;
    }
    impl_->gate = std::make_unique<ConnectionGate>(impl_->limits, !tls);
    // Driven by the serving threads, each a daemon of its own. Turbo: a connection comes with its
    // first bytes (the listening socket waits for them), so the library reads it at once instead of
    // first registering it with its poller and waiting to hear it is readable; and as each answer
    // is its connection's last, it closes without shutting the socket down first.
    unsigned flags = MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_TURBO;
    // The key and certificate options are read only with the TLS flag; without it they name
    // nothing and end the option list.
    MHD_OPTION tls_key = MHD_OPTION_END;
    MHD_OPTION tls_cert = MHD_OPTION_END;
    if (tls) {
        flags |= MHD_USE_TLS;
        tls_key = MHD_OPTION_HTTPS_MEM_KEY;
        tls_cert = MHD_OPTION_HTTPS_MEM_CERT;
    }
    // A daemon's own limit is the gate's whole one, which its share never passes: the gate's
    // limits are the ones met. Its idle timeout frees a connection whose client stops reading
    // its answer before the gate's deadline; the gate's own times, shorter, bound the request.
    constexpr unsigned kThreads = 4;
    constexpr unsigned kIdleSeconds = 30;
    for (unsigned i = 0; i < kThreads; ++i) {
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Impl::Access, impl_.get(), MHD_OPTION_NOTIFY_COMPLETED,
            &Impl::Completed, impl_.get(), MHD_OPTION_NOTIFY_CONNECTION, &Impl::Notify, impl_.get(),
            MHD_OPTION_URI_LOG_CALLBACK, &Impl::RequestLine, impl_.get(),
            MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(impl_->limits.total),
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, tls_key, impl_->key.c_str(), tls_cert,
            impl_->cert.c_str(), MHD_OPTION_END);
        if (!daemon) {
            Stop();
            return false;
        }
        impl_->threads.push_back(
            std::make_unique<ServingThread>(daemon, impl_->listener.get(), *impl_->gate));
        if (!impl_->threads.back()->Start()) {
            Stop();
            return false;
        }
    }
    return true;
}

void WebServer::Stop() {
    // Each thread's daemon closes the connections it holds, telling the gate, which goes after
    // them; then the listening socket.
    impl_->threads.clear();
    impl_->gate.reset();
    impl_->listener.reset();
}

}  // namespace torvex::local_service
