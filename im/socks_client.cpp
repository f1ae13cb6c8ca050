#include "im/socks_client.h"

#include <arpa/inet.h>

#include <iterator>
#include <string_view>

#include "im/net_last_error.h"
#include "im/net_socket.h"

namespace torvex {
namespace {

constexpr size_t kMaxSocksText = 255;

void AppendPort(std::string& message, uint16_t port) {
    message.push_back(static_cast<char>(port >> 8));
    message.push_back(static_cast<char>(port & 0xFF));
}

void AppendAddress(std::string& message, uint32_t address) {
    message.append(reinterpret_cast<const char*>(&address), sizeof(address));  // network order
}

// The name goes to the proxy when it resolves names and the host is not already an address.
bool SendsName(const SocksRequest& request) {
    return request.proxy_resolves && !IsDottedAddress(request.host.c_str());
}

uint32_t Socks4Answer(uint8_t code) {
    switch (code) {
        case 90:
            return kNetErrorNone;
        case 91:
            return kNetErrorAccessDenied;
        case 92:
            return kNetErrorSocksIdent;
        case 93:
            return kNetErrorInvalidAccess;
        default:
            return kNetErrorBadData;
    }
}

uint32_t Socks5Reply(uint8_t code) {
    static constexpr uint32_t kCodes[] = {
        kNetErrorNone,           kNetErrorGeneral,         kNetErrorAccessDenied,
        kNetErrorNetUnreachable, kNetErrorHostUnreachable, kNetErrorRefused,
        kNetErrorConnectTimeout, kNetErrorNotSupported,    kNetErrorInvalidAddress};
    return code < std::size(kCodes) ? kCodes[code] : kNetErrorBadData;
}

uint32_t Socks5Authenticate(NetStream& stream, const SocksRequest& request) {
    if (request.user.size() > kMaxSocksText || request.password.size() > kMaxSocksText) {
        return kNetErrorBadArgument;
    }
    std::string message = {1, static_cast<char>(request.user.size())};
    message.append(request.user);
    message.push_back(static_cast<char>(request.password.size()));
    message.append(request.password);
    if (uint32_t error = stream.Write(message)) {
        return error;
    }
    uint8_t answer[2];
    if (uint32_t error = ReadExactly(stream, reinterpret_cast<char*>(answer), sizeof(answer),
                                     DeadlineIn(kSocks5NegotiationWaitMs))) {
        return error;
    }
    return answer[1] == 0 ? kNetErrorNone : kNetErrorAccessDenied;
}

// The rest of a granted reply: the bound address by its type, and the port.
uint32_t SkipBoundAddress(NetStream& stream, uint8_t type, NetDeadline deadline) {
    char rest[kMaxSocksText + 2];
    size_t length = 0;
    switch (type) {
        case 1:
            length = 4 + 2;
            break;
        case 4:
            length = 16 + 2;
            break;
        case 3: {
            char name_length = 0;
            if (uint32_t error = ReadExactly(stream, &name_length, 1, deadline)) {
                return error;
            }
            length = static_cast<uint8_t>(name_length) + size_t{2};
            break;
        }
        default:
            return kNetErrorMalformed;
    }
    return ReadExactly(stream, rest, length, deadline);
}

}  // namespace

uint32_t SocksConnect4(NetStream& stream, const SocksRequest& request) {
    if (request.user.size() > kMaxSocksText || request.host.size() > kMaxSocksText) {
        return kNetErrorBadArgument;
    }
    std::string message = {4, 1};
    AppendPort(message, request.port);
    const bool send_name = SendsName(request);
    if (send_name) {
        AppendAddress(message, htonl(1));  // 0.0.0.1: the name follows
    } else {
        const uint32_t address = ResolveHost(request.host.c_str());
        if (address == 0) {
            return kNetErrorHostNotFound;
        }
        AppendAddress(message, address);
    }
    message.append(request.user).push_back('\0');
    if (send_name) {
        message.append(request.host).push_back('\0');
    }
    if (uint32_t error = stream.Write(message)) {
        return error;
    }
    uint8_t answer[8];
    if (uint32_t error = ReadExactly(stream, reinterpret_cast<char*>(answer), sizeof(answer),
                                     DeadlineIn(kSocksAnswerWaitMs))) {
        return error;
    }
    return Socks4Answer(answer[1]);
}

uint32_t SocksConnect5(NetStream& stream, const SocksRequest& request) {
    if (request.host.size() > kMaxSocksText) {
        return kNetErrorBadArgument;
    }
    const std::string greeting = {5, 1, static_cast<char>(request.use_auth ? 2 : 0)};
    if (uint32_t error = stream.Write(greeting)) {
        return error;
    }
    uint8_t chosen[2];
    if (uint32_t error = ReadExactly(stream, reinterpret_cast<char*>(chosen), sizeof(chosen),
                                     DeadlineIn(kSocks5NegotiationWaitMs))) {
        return error;
    }
    if (chosen[1] != 0 && chosen[1] != 2) {
        return kNetErrorSocksMethod;
    }
    if (chosen[1] == 2) {
        if (uint32_t error = Socks5Authenticate(stream, request)) {
            return error;
        }
    }

    std::string message = {5, 1, 0};
    if (SendsName(request)) {
        message.push_back(3);
        message.push_back(static_cast<char>(request.host.size()));
        message.append(request.host);
    } else {
        const uint32_t address = ResolveHost(request.host.c_str());
        if (address == 0) {
            return kNetErrorHostNotFound;
        }
        message.push_back(1);
        AppendAddress(message, address);
    }
    AppendPort(message, request.port);
    if (uint32_t error = stream.Write(message)) {
        return error;
    }

    const NetDeadline deadline = DeadlineIn(kSocksAnswerWaitMs);
    uint8_t reply[4];
    if (uint32_t error =
            ReadExactly(stream, reinterpret_cast<char*>(reply), sizeof(reply), deadline)) {
        return error;
    }
    if (reply[0] != 5) {
        return kNetErrorMalformed;
    }
    if (reply[1] != 0) {
        return Socks5Reply(reply[1]);
    }
    return SkipBoundAddress(stream, reply[3], deadline);
}

}  // namespace torvex
