#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/event_handle.h"

namespace torvex {

// Base of the program's own threads. A subclass puts its work in Run; a Run that waits for
// something watches IsStopping or StopEvent so that Shutdown can end it.
//
// A subclass whose Run uses the subclass's own members must call Shutdown and Join in its own
// destructor: by the time this destructor runs, those members are gone.
//
// An exception that leaves Run is caught at the thread's edge: it is logged with the thread's
// name, Failed turns true and OnRunFailed tells the subclass, so that its owner hears of the
// failure; the process goes on. No subclass needs a catch-all of its own.
class ThreadBase {
public:
    // The name appears in the log when the thread fails.
    explicit ThreadBase(std::string name = "thread") : name_(std::move(name)) {}
    virtual ~ThreadBase();

    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts Run on a new thread. False when the thread could not be created, or when this object
    // already has a thread that has not been joined.
    virtual bool Start();

    // Waits up to timeout_ms for Run to return. True when no thread is left: the thread has ended
    // and been joined, or none was started. Called on the object's own thread it returns false at
    // once, since a thread cannot wait for its own end.
    virtual bool Join(uint32_t timeout_ms = kInfinite);

    // Ends Run at once when called on the object's own thread; does nothing elsewhere.
    virtual void Exit();

    // Windows-style priorities (-15 idle, -2 lowest ... 2 highest, 15 time-critical), carried over
    // as the thread's nice value. Raising a priority needs the right to do so.
    virtual bool SetPriority(int32_t priority);

    // Asks Run to end: sets the stop flag and signals the stop event, once.
    void Shutdown();

    bool IsStopping() const { return stop_.load(); }
    const EventHandle& StopEvent() const { return stop_event_; }

    // The kernel's id of the running thread; 0 when none was started or after it was joined.
    uint32_t GetId() const { return id_.load(); }

    // True on the object's own running thread.
    bool OnOwnThread() const;
    const std::string& Name() const { return name_; }
    // True once an exception has ended Run.
    bool Failed() const { return failed_.load(); }

protected:
    virtual void Run() {}
    // On the thread, after an exception ended Run: the subclass tells its owner. Must not throw.
    virtual void OnRunFailed() {}

private:
    // What the thread itself touches after Run returns; shared so that it outlives an object that
    // was destroyed from its own thread.
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        uint32_t tid = 0;
        bool finished = false;
    };

    static void Routine(ThreadBase* self, std::shared_ptr<Progress> progress);
    void RunGuarded();
    void Fail(const char* what);

    const std::string name_;
    std::atomic<bool> failed_{false};

    std::mutex join_mutex_;
    std::thread thread_;
    std::shared_ptr<Progress> progress_;
    std::atomic<uint32_t> id_{0};
    std::atomic<bool> stop_{false};
    EventHandle stop_event_;
};

// Waits ms milliseconds. With use_event the wait is on a fresh event that nobody signals, so it
// always runs out; the answer is true in both forms.
bool SleepFor(uint32_t ms, bool use_event);

}  // namespace torvex
