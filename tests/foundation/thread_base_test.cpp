/*
 * Starts small ThreadBase threads and follows them through start, stop request, join, exit or
 * deletion from inside, and exceptions that leave Run. Each derived class plays one of these parts
 * in its Run and reports through atomics, since the test may read them while the thread still
 * runs. The last test checks that qLock can be taken again by its holder.
 */
#include "foundation/thread_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/q_lock.h"

namespace torvex {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs until asked to stop.
class WaitingThread : public ThreadBase {
public:
    // Run waits for the stop event, so Shutdown must come before Join or Join would not return.
    // Both belong in this destructor because Run uses members of this class, and they also cover a
    // test that leaves early.
    ~WaitingThread() override {
        Shutdown();
        Join();
    }
    std::atomic<bool> ran{false};

protected:
    void Run() override {
        ran = true;
        StopEvent().Wait();
    }
};

TEST(ThreadBaseTest, JoinOnNeverStartedThreadReturnsAtOnce) {
    WaitingThread thread;
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_FALSE(thread.ran);
}

TEST(ThreadBaseTest, JoinWaitsForRunToEndAndClearsTheId) {
    WaitingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_FALSE(thread.Start()) << "a second thread on one object";
    EXPECT_FALSE(thread.Join(20)) << "still waiting for its stop event";
    // A Join that timed out leaves the thread in place, so the later Join can still wait for it.
    EXPECT_NE(thread.GetId(), 0u);

    thread.Shutdown();
    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(thread.ran);
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_TRUE(thread.Join()) << "a second join does nothing";
}

TEST(ThreadBaseTest, ShutdownTwiceKeepsTheFlagAndEvent) {
    WaitingThread thread;
    thread.Shutdown();
    thread.Shutdown();
    EXPECT_TRUE(thread.IsStopping());
    EXPECT_TRUE(thread.StopEvent().IsSet());
}

// Joins, exits and destroys itself from inside its own Run.
class SelfJoiningThread : public ThreadBase {
public:
    std::atomic<int> join_answer{-1};
    std::atomic<bool> after_exit{false};

protected:
    void Run() override {
        // The starting value -1 means that Run never got here, which keeps it apart from a refused
        // Join, 0.
        join_answer = Join() ? 1 : 0;
        Exit();
        after_exit = true;
    }
};

TEST(ThreadBaseTest, JoinAndExitOnOwnThread) {
    SelfJoiningThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(thread.join_answer, 0) << "a thread cannot wait for its own end";
    EXPECT_FALSE(thread.after_exit) << "Exit ends Run at once";
}

class SelfDeletingThread : public ThreadBase {
public:
    explicit SelfDeletingThread(std::atomic<bool>& done) : done_(done) {}

protected:
    void Run() override {
        // The reference is copied out first because done_ dies with the object; the atomic itself
        // belongs to the test.
        std::atomic<bool>& done = done_;
        delete this;
        done = true;
    }

private:
    std::atomic<bool>& done_;
};

TEST(ThreadBaseTest, DestroyedFromItsOwnThreadWithoutWaitingForItself) {
    std::atomic<bool> done{false};
    auto* thread = new SelfDeletingThread(done);
    ASSERT_TRUE(thread->Start());
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    // Join is no choice here, as the object may already be gone, so the test polls, for at most
    // five seconds.
    while (!done && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(done);
}

// Throws from its body; records what its owner would hear.
class ThrowingThread : public ThreadBase {
public:
    explicit ThrowingThread(bool known) : ThreadBase("throwing"), known_(known) {}
    ~ThrowingThread() override { Join(); }
    std::atomic<int> told{0};

protected:
    void Run() override {
        if (known_) {
            throw std::runtime_error("broken");
        }
        // An int is no std::exception, so only a catch-all handler can stop it.
        throw 42;
    }
    void OnRunFailed() override { ++told; }

private:
    const bool known_;
};

TEST(ThreadBaseTest, AnExceptionLeavingRunEndsOnlyThatThreadAndTellsItsOwner) {
    for (bool known : {true, false}) {
        ThrowingThread thread(known);
        EXPECT_EQ(thread.Name(), "throwing");
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(thread.Join());
        EXPECT_TRUE(thread.Failed()) << known;
        EXPECT_EQ(thread.told, 1) << known;
    }
    WaitingThread healthy;
    ASSERT_TRUE(healthy.Start());
    // The stop request may arrive before Run has reached its wait and must still end it.
    healthy.Shutdown();
    ASSERT_TRUE(healthy.Join());
    EXPECT_FALSE(healthy.Failed());
}

TEST(ThreadBaseTest, SleepForWaitsTheWholeTime) {
    auto start = steady_clock::now();
    EXPECT_TRUE(SleepFor(250, true));
    EXPECT_GE(steady_clock::now() - start, milliseconds(250));
    EXPECT_TRUE(SleepFor(0, false));
}

TEST(QLockTest, HolderMayLockAgain) {
    qLock lock;
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    std::atomic<bool> taken{false};
    // A second thread is needed, as the holder would simply get the lock again. Two locks and one
    // unlock leave it held once.
    std::thread other([&] {
        lock.Lock();
        taken = true;
        lock.Unlock();
    });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(taken) << "still held once";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace torvex
