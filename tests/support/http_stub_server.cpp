#include "tests/support/http_stub_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "foundation/html_escape.h"
#include "service/http_request.h"

namespace torvex::test {
namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr int kReadTimeoutSeconds = 5;

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string FormDecode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// The request line and headers, up to the blank line.
StubRequest ParseHead(const std::string& head_text) {
    StubRequest request;
    std::istringstream head(head_text);
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    request.path = request.target.substr(0, request.target.find('?'));
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(
            line.substr(0, colon), value == std::string::npos ? std::string() : line.substr(value));
    }
    return request;
}

// The status line and headers.
std::string AnswerHead(const StubAnswer& answer) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                       "\r\nContent-Type: " + answer.content_type;
    if (!answer.omit_length) {
        head += "\r\nContent-Length: " +
                std::to_string(answer.announced_length.value_or(answer.body.size()));
    }
    for (const auto& [name, value] : answer.headers) {
        head += "\r\n" + name + ": " + value;
    }
    return head + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

std::string StubRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

bool StubRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return SameNoCase(header.first, name); });
}

std::vector<std::pair<std::string, std::string>> StubRequest::FormFields() const {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view rest = body;
    while (!rest.empty()) {
        size_t end = rest.find('&');
        std::string_view field = rest.substr(0, end);
        size_t equals = field.find('=');
        fields.emplace_back(FormDecode(field.substr(0, equals)),
                            equals == std::string_view::npos
                                ? std::string()
                                : FormDecode(field.substr(equals + 1)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return fields;
}

std::string StubRequest::FormValue(std::string_view key) const {
    for (const auto& [name, value] : FormFields()) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

std::string ServiceEnvelope(std::string_view document) {
    const std::string escaped = HtmlEscape(document, false);
    std::string envelope = R"(<?xml version="1.0" encoding="utf-8"?>)";
    envelope += "<string xmlns=\"";
    envelope += kServiceNamespace;
    envelope += "\">";
    envelope += escaped;
    envelope += "</string>";
    return envelope;
}

std::string ReadFixture(std::string_view relative_path) {
    std::string path = TORVEX_FIXTURES_DIR;
    path += '/';
    path += relative_path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct HttpStubServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

// One accepted socket, plain or TLS.
class HttpStubServer::Connection {
public:
    Connection(int fd, SSL_CTX* tls) : fd_(fd) {
        if (tls) {
            ssl_ = SSL_new(tls);
            if (ssl_) {
                SSL_set_fd(ssl_, fd_);
            }
        }
    }
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }

    // For TLS: the handshake; a client that does not trust the certificate ends it here.
    bool Open(bool tls) {
        if (!tls) {
            return true;
        }
        return ssl_ && SSL_accept(ssl_) == 1;
    }

    // Bytes read, 0 at the end of the stream or on an error.
    size_t Read(char* buffer, size_t size) {
        if (ssl_) {
            int n = SSL_read(ssl_, buffer, static_cast<int>(size));
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
        ssize_t n = recv(fd_, buffer, size, 0);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    bool Write(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                             : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
};

// One request, or nothing when the peer closed or sent no complete head.
std::optional<StubRequest> HttpStubServer::ReadRequest(Connection& connection) {
    std::string data;
    char buffer[4096];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos &&
           data.size() < kMaxHeaderBytes) {
        size_t n = connection.Read(buffer, sizeof(buffer));
        if (n == 0) {
            return std::nullopt;
        }
        data.append(buffer, n);
    }
    if (head_end == std::string::npos) {
        return std::nullopt;
    }
    StubRequest request = ParseHead(data.substr(0, head_end));
    if (SameNoCase(request.Header("Expect"), "100-continue")) {
        connection.Write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    size_t wanted = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    request.body = data.substr(head_end + 4);
    while (request.body.size() < wanted) {
        size_t n = connection.Read(buffer, sizeof(buffer));
        if (n == 0) {
            break;
        }
        request.body.append(buffer, n);
    }
    return request;
}

HttpStubServer::HttpStubServer() = default;

HttpStubServer::~HttpStubServer() {
    Stop();
}

bool HttpStubServer::Start() {
    return Listen();
}

bool HttpStubServer::StartTls(const std::string& cert_file, const std::string& key_file) {
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (!tls_->context ||
        SSL_CTX_use_certificate_chain_file(tls_->context, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        tls_.reset();
        return false;
    }
    return Listen();
}

bool HttpStubServer::Listen() {
    std::signal(SIGPIPE, SIG_IGN);
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || wake_fd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    socklen_t length = sizeof(address);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    stopping_ = false;
    acceptor_ = std::thread(&HttpStubServer::AcceptLoop, this);
    return true;
}

void HttpStubServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_fds_) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof(one));
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection.join();
    }
    if (listen_fd_ >= 0) {
        close(listen_fd_);
    }
    if (wake_fd_ >= 0) {
        close(wake_fd_);
    }
    listen_fd_ = wake_fd_ = -1;
    tls_.reset();
}

std::string HttpStubServer::BaseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_);
}

void HttpStubServer::SetAnswer(std::string path, StubAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[std::move(path)] = std::move(answer);
}

void HttpStubServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<StubRequest> HttpStubServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpStubServer::WaitForRequests(size_t count, uint32_t timeout_ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= count; });
}

void HttpStubServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents) {
            return;
        }
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        timeval timeout{kReadTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(fd);
            return;
        }
        open_fds_.push_back(fd);
        connections_.emplace_back(&HttpStubServer::Serve, this, fd);
    }
}

void HttpStubServer::Serve(int fd) {
    {
        Connection connection(fd, tls_ ? tls_->context : nullptr);
        std::optional<StubRequest> request;
        if (connection.Open(tls_ != nullptr)) {
            request = ReadRequest(connection);
        }
        if (request) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            changed_.notify_all();
            StubAnswer answer = AnswerFor(*request);
            if (Pause(answer.delay_ms)) {
                if (answer.between) {
                    const size_t split = std::min(answer.split_at, answer.body.size());
                    connection.Write(AnswerHead(answer) + answer.body.substr(0, split));
                    answer.between();
                    connection.Write(answer.body.substr(split));
                } else {
                    connection.Write(AnswerHead(answer) + answer.body);
                }
            }
        }
    }
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    close(fd);
}

StubAnswer HttpStubServer::AnswerFor(const StubRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto found = answers_.find(request.path);
        if (found != answers_.end()) {
            return found->second;
        }
        handler = handler_;
    }
    if (handler) {
        return handler(request);
    }
    return StubAnswer{404, "text/plain", "", 0};
}

bool HttpStubServer::Pause(uint32_t ms) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace torvex::test
