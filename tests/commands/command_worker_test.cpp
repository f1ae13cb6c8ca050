/*
 * Posts commands to a worker and checks the order, exclusiveness and fate of each one. The worker
 * queues what it is given, even before Start, and its thread passes commands one by one to a
 * dispatcher made of a plain function and a context pointer. A recorder serves as that context and
 * notes what arrives, while a count of live commands shows after each test that none was leaked.
 */
#include "commands/command_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace torvex {
namespace {

// Counts live commands so that a test can see every one was destroyed.
struct TestCommand : CoreCommand {
    // Atomic because commands are created on posting threads and destroyed on the worker's thread.
    static inline std::atomic<int> alive{0};
    // The code given to the base, 2, is not CMD_STOP_WORKER, so the worker dispatches the command
    // instead of ending.
    TestCommand(int poster, int sequence, bool fail = false)
        : CoreCommand(2), poster(poster), sequence(sequence), fail(fail) {
        ++alive;
    }
    ~TestCommand() override { --alive; }
    int poster;
    int sequence;
    bool fail;
};

// Records what reaches it and checks that no two commands are handled at once.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    static void Dispatch(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<Recorder*>(context);
        // fetch_add returns the count before the addition, so anything but 0 means another call is
        // still inside.
        if (self->inside.fetch_add(1) != 0) {
            self->overlapped = true;
        }
        // Holds because only TestCommand objects reach this dispatcher; the stop command is
        // consumed by the worker.
        auto* test = static_cast<TestCommand*>(command.get());
        {
            std::lock_guard lock(self->mutex);
            self->seen.emplace_back(test->poster, test->sequence);
        }
        // Gives other threads a chance to run while this call still counts as inside, which makes
        // an overlap more likely to be caught.
        std::this_thread::yield();
        // Comes before the throw, or a failing command would make the next one look like an
        // overlap.
        --self->inside;
        if (test->fail) {
            throw std::runtime_error("handler failed");
        }
    }
};

class CommandWorkerTest : public ::testing::Test {
protected:
    // The test body's locals are destroyed by now, so commands left in a worker's queue must be
    // gone too.
    void TearDown() override { EXPECT_EQ(TestCommand::alive, 0); }
    Recorder recorder;
};

TEST_F(CommandWorkerTest, CommandsFromTwoThreadsRunOneAtATimeInPostingOrder) {
    constexpr int kEach = 500;
    {
        CommandWorker worker;
        worker.SetDispatcher(&recorder, &Recorder::Dispatch);
        ASSERT_TRUE(worker.Start());
        auto post = [&](int poster) {
            for (int i = 0; i < kEach; ++i) {
                worker.Post(std::make_unique<TestCommand>(poster, i));
            }
        };
        std::thread first(post, 0);
        std::thread second(post, 1);
        first.join();
        second.join();
        // Stop must let all 1000 posted commands run first, as the size check below expects.
        EXPECT_TRUE(worker.Stop());
    }
    EXPECT_FALSE(recorder.overlapped);
    ASSERT_EQ(recorder.seen.size(), 2u * kEach);
    // The two posters may interleave in any way, but each one's numbers must arrive as 0, 1, 2 and
    // so on.
    int next[2] = {0, 0};
    for (auto [poster, sequence] : recorder.seen) {
        EXPECT_EQ(sequence, next[poster]++);
    }
}

TEST_F(CommandWorkerTest, QueueEventIsSignalledOnlyWhenTheQueueStopsBeingEmpty) {
    // Never started, so nothing takes commands off the queue or touches its event.
    CommandWorker worker;
    EXPECT_FALSE(worker.QueueEvent().IsSet());
    worker.Post(std::make_unique<TestCommand>(0, 0));
    EXPECT_TRUE(worker.QueueEvent().IsSet());
    // Clear the signal by hand: a second post to a non-empty queue must not raise it again.
    const_cast<EventHandle&>(worker.QueueEvent()).Reset();
    worker.Post(std::make_unique<TestCommand>(0, 1));
    EXPECT_FALSE(worker.QueueEvent().IsSet());
    EXPECT_EQ(worker.QueuedCount(), 2u);
}

TEST_F(CommandWorkerTest, StopRunsAfterQueuedCommandsAndLaterOnesAreDroppedUndispatched) {
    {
        CommandWorker worker;
        worker.SetDispatcher(&recorder, &Recorder::Dispatch);
        for (int i = 0; i < 3; ++i) {
            worker.Post(std::make_unique<TestCommand>(0, i));
        }
        // Everything is queued before Start, which fixes the order: 0, 1, 2, stop, 3, 4.
        worker.Post(std::make_unique<CoreCommand>(CMD_STOP_WORKER));
        worker.Post(std::make_unique<TestCommand>(0, 3));
        worker.Post(std::make_unique<TestCommand>(0, 4));
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.Join());
        // Commands 3 and 4 still sit behind the stop; they are destroyed with the worker at the
        // end of this block.
        EXPECT_EQ(TestCommand::alive, 2);
    }
    std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}};
    EXPECT_EQ(recorder.seen, expected);
}

TEST_F(CommandWorkerTest, ThrowingHandlerDoesNotStopLaterCommands) {
    {
        CommandWorker worker;
        worker.SetDispatcher(&recorder, &Recorder::Dispatch);
        // The recorder notes a command before throwing, so the failing one counts among the two
        // seen.
        worker.Post(std::make_unique<TestCommand>(0, 0, true));
        worker.Post(std::make_unique<TestCommand>(0, 1));
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.Stop());
    }
    EXPECT_EQ(recorder.seen.size(), 2u);
}

TEST_F(CommandWorkerTest, WithoutDispatcherCommandsAreDropped) {
    CommandWorker worker;
    worker.Post(std::make_unique<TestCommand>(0, 0));
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Stop());
    // Checked while the worker still exists, so its thread dropped the command and not its
    // destructor.
    EXPECT_EQ(TestCommand::alive, 0);
}

// A handler still running when its worker is destroyed: the destructor waits for it to return and
// drops what was queued behind it.
TEST_F(CommandWorkerTest, DestroyingTheWorkerWaitsForTheRunningHandler) {
    // Static because a lambda that converts to a plain function pointer cannot capture locals.
    static std::atomic<bool> release{false};
    static std::atomic<bool> entered{false};
    static std::atomic<bool> finished{false};
    auto slow = [](void*, std::unique_ptr<CoreCommand>) {
        entered = true;
        while (!release) {
            std::this_thread::yield();
        }
        finished = true;
    };
    std::thread releaser;
    {
        CommandWorker worker;
        worker.SetDispatcher(nullptr, slow);
        worker.Post(std::make_unique<TestCommand>(0, 0));
        worker.Post(std::make_unique<TestCommand>(0, 1));
        ASSERT_TRUE(worker.Start());
        // Waits until the handler is running, so that the bounded Stop really meets a busy worker.
        while (!entered) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(worker.Stop(20)) << "bounded: the handler is still running";
        // Started only after Stop has timed out; its pause lets the worker's destructor begin
        // while the handler is still held.
        releaser = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    EXPECT_TRUE(finished);
    releaser.join();
}

}  // namespace
}  // namespace torvex
