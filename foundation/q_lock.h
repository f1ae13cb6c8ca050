#pragma once

#include <mutex>

namespace torvex {

// A recursive lock: the thread that holds it may take it again, and it is free once every Lock
// has had its Unlock. Owners that take it across a scope should use std::lock_guard.
class qLock {
public:
    qLock() = default;
    virtual ~qLock() = default;

    qLock(const qLock&) = delete;
    qLock& operator=(const qLock&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

    // Lockable, so that std::lock_guard and std::unique_lock can hold it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace torvex
