/*
 * Turns host names into IPv4 text through one c-ares channel. Lookup answers a dotted address, or
 * any name when the channel could not be made, before it returns. Other names leave a heap copy of
 * the callback with c-ares, and OnHost takes it back when the lookup ends. An answer from a name
 * server arrives while the caller drives the channel with AddToFdSet, select and Process in turn,
 * as LookupNow does itself.
 */
#include "net/sip_resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/log.h"

namespace torvex {

namespace {

void OnHost(void* arg, int status, int /*timeouts*/, hostent* host) {
    // Takes back the callback that Lookup allocated, so each way out of here frees it, the early
    // return included.
    std::unique_ptr<SipResolver::Done> done(static_cast<SipResolver::Done*>(arg));
    // A channel being destroyed ends its lookups; nobody waits for them any more.
    if (status == ARES_EDESTRUCTION) {
        return;
    }
    std::string address;
    if (status == ARES_SUCCESS && host != nullptr && host->h_addrtype == AF_INET &&
        host->h_addr_list[0] != nullptr) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, host->h_addr_list[0], text, sizeof(text));
        address = text;
    }
    (*done)(address);
}

}  // namespace

SipResolver::SipResolver() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    ares_options options{};
    // A provider that does not resolve within a few seconds is reported as unreachable.
    options.timeout = 2000;
    options.tries = 2;
    // The mask tells c-ares which fields are set; with ARES_OPT_TIMEOUTMS the 2000 counts as
    // milliseconds.
    if (ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) !=
        ARES_SUCCESS) {
        LogLine("c-ares channel could not be set up; host names will not resolve");
        channel_ = nullptr;
    }
}

SipResolver::~SipResolver() {
    if (channel_ != nullptr) {
        // Lookups still pending end here through OnHost with ARES_EDESTRUCTION, which frees their
        // callbacks without running them.
        ares_destroy(channel_);
    }
}

bool SipResolver::SetServers(const std::string& servers) {
    return channel_ != nullptr &&
           ares_set_servers_ports_csv(channel_, servers.c_str()) == ARES_SUCCESS;
}

void SipResolver::Lookup(const std::string& host, Done done) {
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        done(host);
        return;
    }
    if (channel_ == nullptr) {
        done({});
        return;
    }
    ares_gethostbyname(channel_, host.c_str(), AF_INET, OnHost, new Done(std::move(done)));
}

std::string SipResolver::LookupNow(const std::string& host, int timeout_ms) {
    // Shared, because an answer that comes too late still runs the callback.
    auto answer = std::make_shared<std::optional<std::string>>();
    // An empty address also fills the optional, so a failed lookup ends the loop without waiting
    // for the deadline.
    Lookup(host, [answer](const std::string& address) { *answer = address; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!answer->has_value()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {};
        }
        fd_set read_set;
        fd_set write_set;
        FD_ZERO(&read_set);
        FD_ZERO(&write_set);
        int max_fd = -1;
        // select wants whole seconds and the rest apart: 2500 ms left gives 2 s and 500000 us.
        timeval timeout{static_cast<time_t>(left.count() / 1000000),
                        static_cast<suseconds_t>(left.count() % 1000000)};
        AddToFdSet(&read_set, &write_set, &max_fd, &timeout);
        select(max_fd + 1, &read_set, &write_set, nullptr, &timeout);
        Process(&read_set, &write_set);
    }
    return **answer;
}

void SipResolver::AddToFdSet(fd_set* read, fd_set* write, int* max_fd, timeval* timeout) {
    if (channel_ == nullptr) {
        return;
    }
    // ares_fds gives the highest descriptor plus one, or 0 when it adds none, and then max_fd
    // keeps its value.
    int count = ares_fds(channel_, read, write);
    *max_fd = std::max(*max_fd, count - 1);
    timeval next{};
    if (timeval* wait = ares_timeout(channel_, timeout, &next)) {
        *timeout = *wait;
    }
}

void SipResolver::Process(fd_set* read, fd_set* write) {
    if (channel_ != nullptr) {
        ares_process(channel_, read, write);
    }
}

}  // namespace torvex
