/*
 * Plays the server side of SOCKS 4, 4a and 5 and of HTTP CONNECT for client tests, and relays
 * bytes to a real target once a request is granted. The test sets replies, required credentials
 * and name mappings; each connection then runs through Serve, which reads a request, stores it for
 * Requests() and answers. Settings and stored requests share mutex_. Handlers copy the settings
 * under the lock and release it before connecting, because Resolve locks mutex_ again.
 */
#include "tests/support/fake_proxies.h"

#include <arpa/inet.h>
#include <strings.h>

#include <sstream>

namespace torvex::test {
namespace {

std::string ReadText(int fd, size_t max) {
    std::string text;
    // The explicit length of 1 matters: a string_view made from "\0" alone would be empty. The
    // terminator is then taken off the result if it is there.
    ReadUntil(fd, std::string_view("\0", 1), text, max);
    if (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

// Takes the four bytes as they came off the wire: inet_ntop expects network order, so no
// conversion is needed.
std::string Dotted(const uint8_t address[4]) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address, text, sizeof(text));
    return text;
}

}  // namespace

std::string HeaderValue(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t colon = line.find(':');
        // The colon must stand right where the name ends, so "Host" matches "host: a" but not
        // "Hostname: a". The first match wins, and a missing header gives the same empty result as
        // one without a value.
        if (colon != std::string::npos && colon == name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ') {
                ++start;
            }
            return line.substr(start);
        }
    }
    return {};
}

FakeProxy::FakeProxy(std::string address)
    : server_(std::move(address), [this](int fd) { Serve(fd); }) {}

void FakeProxy::AddName(std::string name, std::string address) {
    std::lock_guard lock(mutex_);
    names_[std::move(name)] = std::move(address);
}

std::vector<ProxyRequest> FakeProxy::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string FakeProxy::Resolve(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto found = names_.find(host);
    return found == names_.end() ? host : found->second;
}

void FakeProxy::Record(const ProxyRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

// 90 grants a SOCKS 4 request and 0 a SOCKS 5 one. Another value is sent back as the reply code,
// and no connection to the target is tried.
void FakeSocksProxy::SetReply(uint8_t socks4, uint8_t socks5) {
    std::lock_guard lock(mutex_);
    socks4_reply_ = socks4;
    socks5_reply_ = socks5;
}

// 0 asks for no login, and 2 for the user and password given here. Another method is announced to
// the client and the exchange ends there.
void FakeSocksProxy::SetMethod(uint8_t method, std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    method_ = method;
    user_ = std::move(user);
    password_ = std::move(password);
}

void FakeSocksProxy::Serve(int fd) {
    uint8_t version = 0;
    if (!ReadExactly(fd, &version, 1)) {
        return;
    }
    if (version == 4) {
        ServeSocks4(fd);
    } else if (version == 5) {
        ServeSocks5(fd);
    }
}

void FakeSocksProxy::ServeSocks4(int fd) {
    // Serve has already consumed the version byte, so these are the command, the port (high byte
    // first) and the address. Port bytes 0x01 and 0xBB give 1 * 256 + 187 = 443.
    uint8_t fixed[7];
    if (!ReadExactly(fd, fixed, sizeof(fixed))) {
        return;
    }
    ProxyRequest request;
    request.version = 4;
    request.port = static_cast<uint16_t>(fixed[1] << 8 | fixed[2]);
    request.user = ReadText(fd, 256);
    // 0.0.0.x with x nonzero: SOCKS 4a, the name follows the user id.
    if (fixed[3] == 0 && fixed[4] == 0 && fixed[5] == 0 && fixed[6] != 0) {
        request.name = ReadText(fd, 256);
    } else {
        request.address = Dotted(fixed + 3);
    }
    // Stored before the answer goes out, so a client that has its reply can already find the
    // request in Requests().
    Record(request);
    uint8_t reply = 0;
    {
        std::lock_guard lock(mutex_);
        reply = socks4_reply_;
    }
    platform::UniqueFd target;
    if (reply == 90) {
        target =
            ConnectTo(Resolve(request.name.empty() ? request.address : request.name), request.port);
        reply = target.valid() ? 90 : 91;
    }
    const uint8_t answer[8] = {0, reply, fixed[1], fixed[2], 0, 0, 0, 0};
    if (WriteAll(fd, std::string_view(reinterpret_cast<const char*>(answer), 8)) &&
        target.valid()) {
        Relay(fd, target.get());
    }
}

void FakeSocksProxy::ServeSocks5(int fd) {
    ProxyRequest request;
    request.version = 5;
    uint8_t count = 0;
    if (!ReadExactly(fd, &count, 1)) {
        return;
    }
    request.methods.resize(count);
    if (!ReadExactly(fd, request.methods.data(), count)) {
        return;
    }
    uint8_t method = 0;
    uint8_t reply = 0;
    std::string user;
    std::string password;
    {
        std::lock_guard lock(mutex_);
        method = method_;
        reply = socks5_reply_;
        user = user_;
        password = password_;
    }
    const char chosen[2] = {5, static_cast<char>(method)};
    if (!WriteAll(fd, std::string_view(chosen, 2)) || (method != 0 && method != 2)) {
        Record(request);
        return;
    }
    if (method == 2) {
        uint8_t length = 0;
        // The first byte read is the version of the login exchange; the second overwrites it with
        // the length of the user name.
        if (!ReadExactly(fd, &length, 1) || !ReadExactly(fd, &length, 1)) {
            return;
        }
        request.user.resize(length);
        if (!ReadExactly(fd, request.user.data(), length) || !ReadExactly(fd, &length, 1)) {
            return;
        }
        request.password.resize(length);
        if (!ReadExactly(fd, request.password.data(), length)) {
            return;
        }
        const bool passed = request.user == user && request.password == password;
        const char status[2] = {1, static_cast<char>(passed ? 0 : 1)};
        if (!WriteAll(fd, std::string_view(status, 2)) || !passed) {
            // The client has not sent a target yet, so this entry carries the methods and
            // credentials but no address, name or port.
            Record(request);
            return;
        }
    }
    uint8_t head[4];
    if (!ReadExactly(fd, head, sizeof(head))) {
        return;
    }
    // The fourth byte picks the address form: 1 is four raw bytes, 3 a length byte and a name. The
    // form decides which of address and name is filled, and the ConnectTo call below prefers the
    // name.
    if (head[3] == 1) {
        uint8_t address[4];
        if (!ReadExactly(fd, address, 4)) {
            return;
        }
        request.address = Dotted(address);
    } else if (head[3] == 3) {
        uint8_t length = 0;
        if (!ReadExactly(fd, &length, 1)) {
            return;
        }
        request.name.resize(length);
        if (!ReadExactly(fd, request.name.data(), length)) {
            return;
        }
    }
    uint8_t port[2];
    if (!ReadExactly(fd, port, 2)) {
        return;
    }
    request.port = static_cast<uint16_t>(port[0] << 8 | port[1]);
    Record(request);
    platform::UniqueFd target;
    if (reply == 0) {
        target =
            ConnectTo(Resolve(request.name.empty() ? request.address : request.name), request.port);
        reply = target.valid() ? 0 : 5;
    }
    // The bound address is one the client must not go to.
    const uint8_t answer[10] = {5, reply, 0, 1, 192, 0, 2, 1, 0x1F, 0x90};
    if (WriteAll(fd, std::string_view(reinterpret_cast<const char*>(answer), 10)) &&
        target.valid()) {
        Relay(fd, target.get());
    }
}

void FakeHttpProxy::SetConnectStatus(int status) {
    std::lock_guard lock(mutex_);
    connect_status_ = status;
}

// The value is compared with the whole Proxy-Authorization value, so it must include the scheme,
// as in "Basic " and the encoded pair.
void FakeHttpProxy::RequireBasic(std::string value) {
    std::lock_guard lock(mutex_);
    basic_ = std::move(value);
}

void FakeHttpProxy::RequireNtlm(std::string challenge) {
    std::lock_guard lock(mutex_);
    challenge_ = std::move(challenge);
}

void FakeHttpProxy::SetPlainAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    plain_answer_ = std::move(answer);
}

void FakeHttpProxy::Serve(int fd) {
    // Kept across rounds of the loop because NTLM takes several messages on one connection: the
    // first head must carry an NTLM token and gets the challenge, and the next goes on to the
    // checks below.
    bool challenged = false;
    for (;;) {
        ProxyRequest request;
        if (!ReadUntil(fd, "\r\n\r\n", request.head)) {
            return;
        }
        int status = 0;
        std::string basic;
        std::string challenge;
        std::string plain;
        // Heads that are then answered with 407 are stored too, so one NTLM exchange leaves at
        // least two entries.
        Record(request);
        {
            std::lock_guard lock(mutex_);
            status = connect_status_;
            basic = basic_;
            challenge = challenge_;
            plain = plain_answer_;
        }
        const std::string authorization = HeaderValue(request.head, "Proxy-Authorization");
        if (!challenge.empty() && !challenged) {
            if (authorization.rfind("NTLM ", 0) != 0) {
                WriteAll(fd, "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
                return;
            }
            challenged = true;
            // The body "nope!" is the five bytes Content-Length announces. The connection stays
            // open, so the client must read them off before it takes the next answer.
            WriteAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " +
                             challenge + "\r\nContent-Length: 5\r\n\r\nnope!");
            continue;
        }
        if (!basic.empty() && authorization != basic) {
            WriteAll(fd,
                     "HTTP/1.0 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"test\"\r\n\r\n");
            return;
        }
        if (request.head.rfind("CONNECT ", 0) != 0) {
            WriteAll(fd, plain);
            return;
        }
        // 8 is the length of "CONNECT ". For "CONNECT mail.test:443 HTTP/1.0" the next space is at
        // 21, the target is "mail.test:443", and its last colon, at 9, splits host from port 443.
        const size_t start = 8;
        const size_t end = request.head.find(' ', start);
        const std::string target = request.head.substr(start, end - start);
        const size_t colon = target.rfind(':');
        const std::string host = Resolve(target.substr(0, colon));
        platform::UniqueFd tunnel;
        if (status == 200) {
            tunnel = ConnectTo(host, static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
            // A target that cannot be reached turns the 200 into 502. Any other status set by the
            // test goes out unchanged, with no connection tried and nothing to relay.
            status = tunnel.valid() ? 200 : 502;
        }
        WriteAll(fd, "HTTP/1.0 " + std::to_string(status) + " Proxy Says So\r\n\r\n");
        if (tunnel.valid()) {
            Relay(fd, tunnel.get());
        }
        return;
    }
}

}  // namespace torvex::test
