#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace torvex {

// An acceptance of the user's request as the accepting user's program sent it. What a user's
// program says of the service's state is a hint: it is believed once the service shows the link
// (the contact fetch brings the new contact), and its NAT help is used only when the document's
// seal holds under the pair key that the fetched entry brings.
struct AcceptanceHint {
    std::string rid;
    std::string login;  // the accepting user, as its acceptance names it
    // Where the acceptance asks to be punched towards.
    std::string ip;
    int32_t port = 0;
    // The port the acceptance left the accepting user's NAT from, as our relay wrote it in; -1 when
    // it carried none.
    int32_t announced_port = -1;
    // Its seal held already under the pair key the service gave for that user earlier.
    bool sealed = false;
    // Else the seal left to judge, and what it covers: the request's From user and Call-ID and
    // the document as it came.
    std::string from;
    std::string call_id;
    std::string document;
    std::string seal;
};

// The hints waiting for the service, by the accepting user's login (any case), and the requests
// the service told lately were accepted, so that an acceptance from the user's program that comes
// after the service's word is still taken for one of the user's own requests. Both are bounded in
// number and in time. Any thread.
class AcceptanceHints {
public:
    static constexpr std::size_t kMost = 64;
    static constexpr std::chrono::seconds kLifetime{60};
    // A document bigger than this is no acceptance the program wrote: not kept.
    static constexpr std::size_t kLongestDocument = 4096;

    // Keeps the hint; the first one for a login stays. False when it is not kept.
    bool Keep(AcceptanceHint hint);
    // The hint for that login, which is forgotten.
    std::optional<AcceptanceHint> Take(const std::string& login);

    // The service told that the request was accepted by that user.
    void Answered(const std::string& rid, const std::string& login);
    // Whether the service told so lately.
    bool WasAnswered(const std::string& rid, const std::string& login);

    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    template <typename Value>
    struct Timed {
        Value value;
        Clock::time_point kept;
    };
    // Drops what outlived its time; false when the table is full even then.
    template <typename Table>
    static bool MakeRoom(Table& table, Clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, Timed<AcceptanceHint>> hints_;  // upper-case login -> hint
    std::map<std::string, Timed<std::string>> answered_;  // RID -> upper-case login
};

}  // namespace torvex
