#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/peer_user_agent.h"

namespace torvex::test {

// A peer user agent that never starts and writes down the routes, probes and bytes from the SIP
// port it is asked for, one line each: "punch LOGIN ADDRESS:PORT", "remove relayed LOGIN",
// "probe CID PATH", "sip ADDRESS:PORT BYTES" ...
class RecordingPeerAgent : public PeerUserAgent {
public:
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    bool SendFromSipPort(std::span<const uint8_t> bytes, const std::string& address,
                         int port) override {
        Add("sip " + address + ":" + std::to_string(port) + " " + std::to_string(bytes.size()));
        return true;
    }
    void AddPunchPeer(const std::string& login, const std::string& address, int32_t port) override {
        Add("punch " + login + " " + address + ":" + std::to_string(port));
    }
    void AddPortPeer(const std::string& login, const std::string& address, int32_t port) override {
        Add("port " + login + " " + address + ":" + std::to_string(port));
    }
    void AddRelayedPeer(const std::string& login, const std::string& address,
                        int32_t port) override {
        Add("relayed " + login + " " + address + ":" + std::to_string(port));
    }
    void RemovePunchPeer(const std::string& login) override { Add("remove punch " + login); }
    void RemovePortPeer(const std::string& login) override { Add("remove port " + login); }
    void RemoveRelayedPeer(const std::string& login) override { Add("remove relayed " + login); }
    void SendProbeNotify(const PeerContact& contact, int32_t path,
                         const std::string& body) override {
        Add("probe " + contact.cid + " " + std::to_string(path) + (body.empty() ? "" : " body"));
    }

private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace torvex::test
