/*
 * Runs one sign-in against a deadline: Begin starts a thread that sleeps in Watch, and state_,
 * guarded by lock_, settles whether End or the deadline finishes the attempt. Begin and Stop take
 * deadline_lock_ first and lock_ second. Log takes lock_ itself, so it is called only after lock_
 * has been released.
 */
#include "service/sign_in_watch.h"

#include <string>
#include <utility>

#include "foundation/thread_base.h"
#include "platform/log.h"

namespace torvex {
namespace {

// Indexed by the value of SignInStep, so the order must follow that enum.
constexpr std::string_view kStepNames[kSignInSteps] = {
    "finding the network (the NAT tests)",
    "starting the SIP agent",
    "waiting for the service's answer",
};

}  // namespace

class SignInWatch::Deadline : public ThreadBase {
public:
    explicit Deadline(SignInWatch& watch) : ThreadBase("sign-in deadline"), watch_(watch) {}
    ~Deadline() override {
        // The thread is joined here because Run and watch_ belong to this class and are gone once
        // the base destructor runs.
        Shutdown();
        Join();
    }

protected:
    void Run() override { watch_.Watch(); }

private:
    SignInWatch& watch_;
};

SignInWatch::SignInWatch(Overdue overdue) : overdue_(std::move(overdue)) {}

SignInWatch::~SignInWatch() {
    Stop();
}

void SignInWatch::Begin(uint32_t deadline_ms) {
    std::lock_guard running(deadline_lock_);
    // The previous thread must be gone before the fields below are reset, or it would wait on with
    // the new attempt's state.
    StopDeadline();
    {
        std::lock_guard lock(lock_);
        start_ = std::chrono::steady_clock::now();
        deadline_at_ = start_ + std::chrono::milliseconds(deadline_ms);
        state_ = State::kStarting;
        step_ = SignInStep::kNetwork;
        overdue_step_.reset();
        watching_ = true;
    }
    Log("begins; it ends within " + std::to_string(deadline_ms / 1000) + " s");
    deadline_ = std::make_unique<Deadline>(*this);
    deadline_->Start();
}

void SignInWatch::Enter(SignInStep step, std::string_view what) {
    {
        std::lock_guard lock(lock_);
        if (state_ == State::kStarting) {
            step_ = step;
        }
    }
    Log(what);
}

void SignInWatch::Note(std::string_view what) const {
    Log(what);
}

bool SignInWatch::Send() {
    {
        std::lock_guard lock(lock_);
        if (state_ == State::kEnded) {
            return false;
        }
        if (state_ == State::kStarting) {
            state_ = State::kSent;
            step_ = SignInStep::kAnswer;
        }
    }
    Log("the sign-in request is sent");
    return true;
}

bool SignInWatch::End() {
    std::lock_guard lock(lock_);
    if (state_ == State::kEnded) {
        return false;
    }
    // Without a Begin the state stays kIdle, and each call answers true.
    if (state_ != State::kIdle) {
        state_ = State::kEnded;
        changed_.notify_all();
    }
    return true;
}

std::optional<SignInStep> SignInWatch::OverdueStep() const {
    std::lock_guard lock(lock_);
    return overdue_step_;
}

void SignInWatch::Watch() {
    std::unique_lock lock(lock_);
    // False only when the deadline passed with neither a stop nor an end; the predicate is tested
    // first, so an End that came before the wait also counts.
    if (changed_.wait_until(lock, deadline_at_,
                            [this] { return !watching_ || state_ == State::kEnded; })) {
        return;
    }
    const bool sent = state_ == State::kSent;
    const SignInStep step = step_;
    // From here End and Send answer false, which leaves the outcome to overdue_; that is called
    // without lock_, so it may use both.
    state_ = State::kEnded;
    overdue_step_ = step;
    lock.unlock();
    Log("has not ended by its deadline: it was " +
        std::string(kStepNames[static_cast<int32_t>(step)]));
    overdue_(step, sent);
}

void SignInWatch::Stop() {
    End();
    std::lock_guard running(deadline_lock_);
    StopDeadline();
}

void SignInWatch::StopDeadline() {
    {
        std::lock_guard lock(lock_);
        watching_ = false;
        changed_.notify_all();
    }
    // Joins with lock_ released, because the thread needs it to leave its wait.
    deadline_.reset();
}

void SignInWatch::Log(std::string_view what) const {
    std::string line = "sign-in: " + std::string(what);
    std::lock_guard lock(lock_);
    // start_ is not set until the first Begin.
    if (state_ != State::kIdle) {
        line += " (+" +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count()) +
                " ms)";
    }
    LogLine(line);
}

}  // namespace torvex
