#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace torvex {

// The step of a sign-in that its time may run out in: the one a message names.
enum class SignInStep : int32_t {
    kNetwork = 0,  // the network facts: the NAT tests, or the service asked for the address
    kAgent = 1,    // the SIP agent's start
    kAnswer = 2,   // the sign-in request sent, its answer awaited
};
inline constexpr int32_t kSignInSteps = 3;

// One sign-in, from its start until its outcome is told: each step goes to the log with the
// time since the start, and a sign-in whose outcome has not been told by its deadline is ended by
// the watch, which tells its owner the step it was in (Overdue) on a thread of its own. The
// outcome is told once: whoever ends the sign-in first (End, or the deadline) tells it, and the
// others stay silent. No secret is logged. Any thread.
class SignInWatch {
public:
    // The deadline passed in that step; sent: the sign-in request had gone by then.
    using Overdue = std::function<void(SignInStep step, bool sent)>;

    explicit SignInWatch(Overdue overdue);
    // Stops the watch; an Overdue under way has returned by then.
    ~SignInWatch();

    SignInWatch(const SignInWatch&) = delete;
    SignInWatch& operator=(const SignInWatch&) = delete;

    // A sign-in starts now and must be told by deadline_ms from now; the watch of one before it
    // ends first.
    void Begin(uint32_t deadline_ms);
    // The sign-in moves on to that step; what it begins goes to the log.
    void Enter(SignInStep step, std::string_view what);
    // What happened goes to the log, with the time since the start.
    void Note(std::string_view what) const;
    // The sign-in request is about to go out: false, and nothing may go, when the sign-in has
    // ended already (its deadline passed while the network was being found).
    bool Send();
    // The sign-in's outcome is about to be told: true the first time since Begin only.
    bool End();
    // The step the last sign-in's deadline passed in; none when it did not pass.
    std::optional<SignInStep> OverdueStep() const;
    // Ends the sign-in under way, if any, and returns once the deadline's thread has ended.
    void Stop();

private:
    class Deadline;
    enum class State { kIdle, kStarting, kSent, kEnded };

    // The deadline's thread: waits for the end or the deadline, whichever comes first.
    void Watch();
    // Ends the wait of the deadline's thread and joins it; the caller holds deadline_lock_.
    void StopDeadline();
    void Log(std::string_view what) const;

    Overdue overdue_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::kIdle;
    SignInStep step_ = SignInStep::kNetwork;
    std::optional<SignInStep> overdue_step_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_at_;
    bool watching_ = false;
    // Guards the deadline's thread, which Begin replaces and Stop ends.
    std::mutex deadline_lock_;
    std::unique_ptr<Deadline> deadline_;
};

}  // namespace torvex
