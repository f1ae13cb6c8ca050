#pragma once

#include <sys/select.h>

#include <functional>
#include <string>

struct ares_channeldata;

namespace torvex {

// Finds the IPv4 address of a host name through c-ares without blocking: its sockets join the
// stack's select and its answers arrive during Process, on the stack's thread.
class SipResolver {
public:
    // Called once per lookup with the first address as dotted text, or empty when none was found.
    using Done = std::function<void(const std::string& address)>;

    SipResolver();
    ~SipResolver();

    SipResolver(const SipResolver&) = delete;
    SipResolver& operator=(const SipResolver&) = delete;

    // Replaces the system's name servers, e.g. "127.0.0.1:5353". False when the list is not valid.
    bool SetServers(const std::string& servers);

    // A dotted address answers at once; a name is asked of the name servers.
    void Lookup(const std::string& host, Done done);

    // Lookup, waiting for its answer up to timeout_ms on the calling thread: the address, or
    // empty when none was found in time. Only while no other thread drives the resolver.
    std::string LookupNow(const std::string& host, int timeout_ms);

    // Adds the resolver's sockets to the sets and shortens the time-out to its next retry.
    void AddToFdSet(fd_set* read, fd_set* write, int* max_fd, timeval* timeout);
    // Reads the answers that arrived and runs their callbacks; also handles retries.
    void Process(fd_set* read, fd_set* write);

private:
    ares_channeldata* channel_ = nullptr;
};

}  // namespace torvex
