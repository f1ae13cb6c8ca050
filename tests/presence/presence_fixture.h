#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/peer_source.h"
#include "core/app_core.h"
#include "net/peer_user_agent.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {

// Everything the core did, in order, from any thread.
class Journal {
public:
    void Add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A peer agent that sends nothing and writes down what it was asked.
class RecordingPeerAgent : public PeerUserAgent {
public:
    explicit RecordingPeerAgent(Journal& journal) : journal_(journal) {}

    void SendNotify(const PeerContact& contact, int32_t path, const std::string& body,
                    bool probe) override;
    void AddHfRoute(const std::string& login, const std::string& address, int32_t port) override;
    void AddAllowRoute(const std::string& login, const std::string& address, int32_t port) override;
    void RemovePendingPeer(const std::string& cid) override;
    bool SendFromSipPort(std::span<const uint8_t> bytes, const std::string& address,
                         int port) override;
    void SetPeerKey(const std::string& login, const std::string& account_id) override;

private:
    Journal& journal_;
};

// A core whose neighbouring subsystems, not built yet, write down what they were asked.
class PresenceCore : public AppCore {
public:
    PresenceCore(CoreEnvironment& environment, Journal& journal)
        : AppCore(environment), journal_(journal) {}

    bool Speak(const std::string& text) override {
        journal_.Add("speak [" + text + "]");
        return true;
    }
    void PlayContactOnlineSound() override { journal_.Add("online sound"); }
    void RenameCallParty(const std::string& name, const std::string& cid) override {
        journal_.Add("rename call " + cid + " [" + name + "]");
    }
    void CancelFileTransfersWith(const std::string& aid) override {
        journal_.Add("end transfers " + aid);
    }
    void StopDesktopShareWithPeer(const std::string& cid) override {
        journal_.Add("end share " + cid);
    }
    void RequestContactDetails(const std::string& login) override {
        journal_.Add("get contact " + login);
    }
    void PostSignOutRequest() override { journal_.Add("sign-out request"); }

private:
    Journal& journal_;
};

// The signed-in user bob (NAT type, public address and SIP port set per test) with a worker that
// runs what is posted on its own thread, and contacts added per test.
class PresenceTest : public ::testing::Test {
protected:
    PresenceTest();
    ~PresenceTest() override;

    ContactRecord& AddContact(const std::string& login, const std::string& aid,
                              const std::string& nat_ip, int32_t nat_type);
    ContactRequest& AddSentRequest(const std::string& rid, const std::string& login,
                                   const std::string& nat_ip);
    ContactRecord* Find(const std::string& login) { return core.FindContactByLogin(login); }
    AddressProfile& Own() { return AppCoreProbe::OwnAddress(core); }

    // What was done since the last look, once everything posted so far has run.
    std::vector<std::string> Drain();
    // Reads the body as a NOTIFY from that user and gives what it did, with what it queued. Sent
    // from the source given, else from the public address the book holds for that user, else from
    // a stranger's.
    std::vector<std::string> Incoming(const std::string& body, const std::string& from);
    std::vector<std::string> Incoming(const std::string& body, const std::string& from,
                                      const PeerSource& source);
    // What the service sends from the relay.
    static PeerSource FromService() { return {"127.77.26.1", 4100, true}; }

    Journal journal;
    FakeCoreEnvironment env;
    PresenceCore core{env, journal};

private:
    static void OnEvent(void* context, std::unique_ptr<CoreEvent> event);
    static void Run(void* context, std::unique_ptr<CoreCommand> command);

    std::mutex mutex_;
    std::condition_variable done_;
    bool marker_seen_ = false;
};

}  // namespace torvex::test
