#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "net/stun_record.h"
#include "platform/unique_fd.h"

namespace torvex {

// A STUN server for tests, answering RFC 3489 Binding Requests on two addresses and two ports,
// each kind of request answered or left unanswered as the test says. Requests are told apart the
// way a server sees them: where they arrive and which change flags they carry.
class StunResponder {
public:
    // How the answers go wrong, to show that the client refuses them.
    enum class Fault {
        kNone,
        kAlteredId,      // the id keeps byte 0 but differs after it
        kForeignTestId,  // the id's byte 0 is 7, which no test uses
        kErrorType,      // a Binding Error Response in place of the answer
        kWrongSource,    // every answer leaves from the alternate port of the primary address
        kIgnoresChange,  // change requests answered from where they arrived
    };

    // The kinds of request, by where they arrive and what they ask.
    enum Kind {
        kPlain,           // at the primary address, no change flags (test I)
        kPlainAlternate,  // at the alternate address, no change flags (test I(2))
        kChangeIp,        // test II
        kChangePort,      // test III
        kKindCount,
    };

    struct Config {
        std::string primary = "127.0.0.1";
        std::string alternate = "127.0.0.2";
        uint16_t port = 0;  // with port + 1 as the alternate port; 0 picks free ones
        std::array<bool, kKindCount> answer = {true, true, true, true};
        bool changed_address = true;
        // Reported as MAPPED-ADDRESS instead of the request's real source.
        std::optional<StunEndpoint> mapping;
        std::optional<StunEndpoint> alternate_mapping;  // for requests at the alternate address
        Fault fault = Fault::kNone;
    };

    // Binds its four sockets in the calling thread's network namespace and starts serving.
    explicit StunResponder(Config config);
    ~StunResponder();

    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;

    bool Started() const { return thread_.joinable(); }
    StunEndpoint Server() const;
    // "primary:port", as a server text.
    std::string ServerText() const;
    int Requests(Kind kind) const { return requests_[kind].load(); }

private:
    enum Socket { kPrimary, kPrimaryAltPort, kAlternate, kAlternateAltPort, kSocketCount };

    bool BindAll(uint16_t port);
    void Serve();
    void Answer(Socket arrived);

    Config config_;
    uint16_t port_ = 0;
    std::array<platform::UniqueFd, kSocketCount> sockets_;
    platform::UniqueFd stop_;
    std::array<std::atomic<int>, kKindCount> requests_{};
    std::thread thread_;
};

}  // namespace torvex
