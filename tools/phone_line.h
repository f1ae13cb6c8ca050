#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/sip_message.h"
#include "platform/unique_fd.h"

namespace torvex::tools {

// The far end of the run script's telephone provider: it answers every call the provider's proxy
// sends it, whatever the number, plays a message of beeps and then sends back what it hears, in
// PCMU. A test server on a loopback address, not a part of the program.
class PhoneLine {
public:
    using Clock = std::chrono::steady_clock;

    // The message's beeps, so that a listener can tell them from other sounds.
    static constexpr double kBeepHertz = 800;
    static constexpr int kMostCalls = 16;

    PhoneLine();
    ~PhoneLine();
    PhoneLine(const PhoneLine&) = delete;
    PhoneLine& operator=(const PhoneLine&) = delete;

    // Binds the SIP port on the address; false when it cannot. Calls' media take free ports of
    // the same address.
    bool Open(const std::string& address, int port);
    // Answers requests and carries the calls' media until `stop` is set.
    void Run(const std::atomic<bool>& stop);

private:
    struct Call {
        std::unique_ptr<SipMessage> invite;
        // The last answer to the INVITE, sent again for a retransmitted INVITE and, while no ACK
        // has come, on a growing timer.
        std::string answer;
        sockaddr_in signalling{};
        bool acknowledged = false;
        int resends = 0;
        Clock::time_point next_resend;
        platform::UniqueFd media;
        sockaddr_in media_peer{};
        size_t message_at = 0;
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        uint32_t ssrc = 0;
        Clock::time_point last_heard;
    };

    void Receive();
    void OnRequest(const SipMessage& request, const sockaddr_in& from);
    void OnInvite(const SipMessage& invite, const sockaddr_in& from);
    void Answer(const SipMessage& request, int code, const sockaddr_in& to);
    void Send(const std::string& text, const sockaddr_in& to);
    // One 20 ms frame for each call: the next piece of the message, then the echo of what came.
    void Tick(Clock::time_point now);
    void Echo(Call& call);
    void SendFrame(Call& call, const uint8_t* payload, size_t size);

    platform::UniqueFd socket_;
    std::string address_;
    int port_ = 0;
    std::map<std::string, Call> calls_;
    std::vector<uint8_t> message_;
};

}  // namespace torvex::tools
