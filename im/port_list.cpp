#include "im/port_list.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>

#include "im/net_socket.h"

namespace torvex {
namespace {

constexpr int64_t kLastPort = 65535;

bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number at the front of the text, saturating far above the last port.
bool TakeNumber(std::string_view& text, int64_t& value) {
    size_t count = 0;
    value = 0;
    while (count < text.size() && IsDigit(text[count])) {
        value = std::min<int64_t>(value * 10 + (text[count] - '0'), 1'000'000);
        ++count;
    }
    text.remove_prefix(count);
    return count > 0;
}

bool TryBind(int fd, uint16_t port) {
    const sockaddr_in address = SocketAddress(htonl(INADDR_ANY), port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

size_t ParsePortList(std::string_view text, PortSet& ports) {
    ports.reset();
    for (;;) {
        while (!text.empty() && IsSeparator(text.front())) {
            text.remove_prefix(1);
        }
        int64_t low = 0;
        if (!TakeNumber(text, low)) {
            break;
        }
        int64_t high = low;
        if (!text.empty() && text.front() == '-') {
            text.remove_prefix(1);
            if (!TakeNumber(text, high)) {
                high = kLastPort;
            }
        }
        if (high < low) {
            std::swap(low, high);
        }
        for (int64_t port = std::max<int64_t>(low, 1); port <= std::min(high, kLastPort); ++port) {
            ports.set(static_cast<size_t>(port));
        }
    }
    return ports.count();
}

uint16_t BindToListedPort(int fd, const PortSet& ports) {
    if (ports.none()) {
        return 0;
    }
    // A random listed port to start from.
    std::random_device seed;
    std::mt19937 random(seed());
    size_t pick = std::uniform_int_distribution<size_t>(1, ports.count())(random);
    size_t start = 1;
    for (; start <= kLastPort; ++start) {
        if (ports.test(start) && --pick == 0) {
            break;
        }
    }
    size_t port = start;
    do {
        if (ports.test(port) && TryBind(fd, static_cast<uint16_t>(port))) {
            return static_cast<uint16_t>(port);
        }
        port = port == kLastPort ? 1 : port + 1;
    } while (port != start);
    return 0;
}

}  // namespace torvex
