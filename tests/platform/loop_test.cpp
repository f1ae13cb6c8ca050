/*
 * Checks the message rules that the headless and desktop loops share: order across threads,
 * ownership of payloads, windows that go away, timers and nested runs. LoopTest runs each of its
 * tests once per LoopKind and uses the loop only through the Loop interface. Quit takes its place
 * in the queue like a posted message, so the tests post work, then a quit, and Run returns once
 * everything ahead of it is handled. Payload is also tested alone, since refused and dropped
 * messages rely on it to free what they carry.
 */
#include "platform/loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_loop.h"
#include "platform/desktop/desktop_toolkit.h"
#include "platform/headless/headless_loop.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;

// A window whose messages go to a function.
class Receiver : public MessageTarget {
public:
    // Without a function the window accepts messages and ignores them.
    explicit Receiver(std::function<void(Message&)> handle = {}) : handle_(std::move(handle)) {}
    void OnMessage(Message& message) override {
        if (handle_) {
            handle_(message);
        }
    }

private:
    std::function<void(Message&)> handle_;
};

// A payload object that counts its destructions.
struct Tracked {
    // The count lives in the test, so it can still be read after the object is gone.
    explicit Tracked(int& destroyed) : destroyed(destroyed) {}
    ~Tracked() { ++destroyed; }
    int& destroyed;
};

Payload TrackedPayload(int& destroyed) {
    return Payload(std::make_unique<Tracked>(destroyed));
}

TEST(PayloadTest, HandsOverOnlyAsTheTypeItWasMadeWith) {
    int destroyed = 0;
    {
        Payload payload = TrackedPayload(destroyed);
        // Asking for the wrong type gives null and leaves the object in the payload.
        EXPECT_EQ(payload.Take<int>(), nullptr);
        EXPECT_TRUE(payload);
        std::unique_ptr<Tracked> taken = payload.Take<Tracked>();
        EXPECT_NE(taken, nullptr);
        EXPECT_FALSE(payload);
        EXPECT_EQ(payload.Take<Tracked>(), nullptr);
        // Ownership has moved to taken, so the object lives until the scope ends.
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    {
        Payload kept = TrackedPayload(destroyed);
        // The failed Take changes nothing, so the payload still owns its object and destroys it at
        // the end of the scope.
        kept.Take<int>();
    }
    EXPECT_EQ(destroyed, 2);
}

enum class LoopKind { kHeadless, kDesktop };

const char* NameOf(LoopKind kind) {
    return kind == LoopKind::kHeadless ? "Headless" : "Desktop";
}

// GoogleTest finds this by argument lookup, which is why it stands in the enum's namespace.
// Failures then show the loop's name.
void PrintTo(LoopKind kind, std::ostream* out) {
    *out << NameOf(kind);
}

// Every behaviour below holds for both loops.
class LoopTest : public ::testing::TestWithParam<LoopKind> {
protected:
    void SetUp() override {
        if (GetParam() == LoopKind::kHeadless) {
            loop_ = std::make_unique<HeadlessLoop>();
            return;
        }
        if (!InitDesktopToolkit()) {
            // Skipping in SetUp also keeps the test body from running, so no test meets a null
            // loop_.
            GTEST_SKIP() << "no display to run the desktop loop on (the test script gives one)";
        }
        loop_ = std::make_unique<DesktopLoop>();
    }

    std::unique_ptr<Loop> loop_;
};

TEST_P(LoopTest, PostsFromAWorkerArriveInOrderOnTheLoopThread) {
    constexpr int kCount = 10000;
    struct Arrival {
        uint32_t id;
        uintptr_t wparam;
        intptr_t lparam;
        int payload;
        std::thread::id thread;
    };
    std::vector<Arrival> arrivals;
    // Runs on the loop thread, so arrivals needs no lock. The -1 marks a missing payload and
    // cannot be a posted value, as those run from 0 to 9999.
    Receiver receiver([&](Message& message) {
        std::unique_ptr<int> value = message.payload.Take<int>();
        arrivals.push_back({message.id, message.wparam, message.lparam, value ? *value : -1,
                            std::this_thread::get_id()});
    });
    MessageWindow window(*loop_, receiver);

    // Written only by the worker and read only after join, so a plain int is enough.
    int refused = 0;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            if (!PostMessage(window.Handle(), 0x2728, i, -i, Payload(std::make_unique<int>(i)))) {
                ++refused;
            }
        }
        // Queued behind all the posts, so Run must deliver every one of them before it returns 7.
        loop_->Quit(7);
    });
    EXPECT_EQ(loop_->Run(), 7);
    worker.join();
    EXPECT_EQ(refused, 0);

    ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arrivals[i].id, 0x2728u);
        EXPECT_EQ(arrivals[i].wparam, static_cast<uintptr_t>(i));
        EXPECT_EQ(arrivals[i].lparam, -i);
        EXPECT_EQ(arrivals[i].payload, i);
        EXPECT_EQ(arrivals[i].thread, std::this_thread::get_id());
        // Stops at the first bad message, as one slip in the order could otherwise report
        // thousands of failures.
        if (HasFailure()) {
            break;
        }
    }
}

TEST_P(LoopTest, MessagesForAGoneWindowAreDroppedWithTheirPayloads) {
    int destroyed = 0;
    int gone_received = 0;
    Receiver gone_receiver([&](Message&) { ++gone_received; });
    // Held by pointer so that a message handler can destroy it in the middle of the run.
    auto gone = std::make_unique<MessageWindow>(*loop_, gone_receiver);
    const WindowHandle gone_handle = gone->Handle();

    // The first message destroys the other window while a message for it is still queued.
    std::vector<int> received;
    Receiver receiver([&](Message& message) {
        received.push_back(static_cast<int>(message.wparam));
        if (message.wparam == 1) {
            // Message 1 is being delivered here, and the one for this window is next in the queue,
            // already accepted.
            gone.reset();
        }
    });
    MessageWindow window(*loop_, receiver);

    ASSERT_TRUE(PostMessage(window.Handle(), 1, 1, 0));
    ASSERT_TRUE(PostMessage(gone_handle, 1, 0, 0, TrackedPayload(destroyed)));
    ASSERT_TRUE(PostMessage(window.Handle(), 1, 2, 0));
    loop_->Quit(0);
    EXPECT_EQ(loop_->Run(), 0);

    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_EQ(gone_received, 0);
    // The dropped message never reached its receiver, yet its payload was freed.
    EXPECT_EQ(destroyed, 1);

    // Refused at once: the handle of the gone window, even after a newer window exists, and the
    // null handle.
    Receiver newer_receiver([&](Message&) { ++gone_received; });
    MessageWindow newer(*loop_, newer_receiver);
    // Handles are not reused here, so an old one cannot reach the newer window by mistake.
    EXPECT_NE(newer.Handle(), gone_handle);
    EXPECT_FALSE(IsWindow(gone_handle));
    EXPECT_FALSE(PostMessage(gone_handle, 1, 0, 0, TrackedPayload(destroyed)));
    EXPECT_FALSE(PostMessage(WindowHandle(), 1, 0, 0, TrackedPayload(destroyed)));
    // The one dropped earlier plus the two refused just now: a refused post destroys its payload
    // too.
    EXPECT_EQ(destroyed, 3);
}

TEST_P(LoopTest, WhatIsStillQueuedGoesWithTheLoop) {
    int destroyed = 0;
    Receiver receiver;
    // Added directly because the loop is destroyed inside this test. A local MessageWindow would
    // outlive it.
    const WindowHandle window = loop_->AddWindow(receiver);
    ASSERT_TRUE(PostMessage(window, 1, 0, 0, TrackedPayload(destroyed)));
    loop_->Quit(0);
    // Behind the quit, so Run leaves it in the queue. Only the first payload is gone until the
    // loop itself is destroyed.
    ASSERT_TRUE(PostMessage(window, 1, 0, 0, TrackedPayload(destroyed)));
    EXPECT_EQ(loop_->Run(), 0);
    EXPECT_EQ(destroyed, 1);
    loop_.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST_P(LoopTest, WindowTimersFireOnTheLoop) {
    constexpr uint32_t kPeriodic = 1, kOnce = 2, kOnGoneWindow = 3, kEnd = 4;
    int periodic_ticks = 0, once_ticks = 0, gone_ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    // Filled in once the window exists. The handler captures it by reference and runs only later,
    // inside Run.
    WindowHandle self;
    Receiver receiver([&](Message& message) {
        ASSERT_EQ(message.id, kTimerMessage);
        switch (message.wparam) {
            case kPeriodic:
                if (++periodic_ticks == 3) {
                    // The timer is killed from within its own third tick. At 10 ms it would
                    // otherwise tick on until the end at 150 ms, so a count of 3 shows that the
                    // kill worked.
                    EXPECT_TRUE(loop_->KillTimer(self, kPeriodic));
                }
                break;
            case kOnce:
                ++once_ticks;
                break;
            case kEnd:
                loop_->Quit(0);
                break;
        }
    });
    MessageWindow window(*loop_, receiver);
    self = window.Handle();
    Receiver gone_receiver([&](Message&) { ++gone_ticks; });
    auto gone = std::make_unique<MessageWindow>(*loop_, gone_receiver);

    ASSERT_TRUE(loop_->SetTimer(self, kPeriodic, 10ms, TimerMode::kPeriodic));
    ASSERT_TRUE(loop_->SetTimer(self, kOnce, 20ms, TimerMode::kOnce));
    ASSERT_TRUE(loop_->SetTimer(gone->Handle(), kOnGoneWindow, 10ms, TimerMode::kPeriodic));
    ASSERT_TRUE(loop_->SetTimer(self, kEnd, 150ms, TimerMode::kOnce));
    // Saved before the window goes, to show that its old handle can neither set nor kill a timer.
    const WindowHandle gone_handle = gone->Handle();
    // Removes the window with its timer still running, so gone_ticks must stay 0.
    gone.reset();
    EXPECT_FALSE(loop_->SetTimer(gone_handle, kOnGoneWindow, 10ms, TimerMode::kPeriodic));
    EXPECT_FALSE(loop_->KillTimer(gone_handle, kOnGoneWindow));
    EXPECT_FALSE(loop_->KillTimer(self, 99));

    loop_->Run();

    EXPECT_EQ(periodic_ticks, 3);
    EXPECT_EQ(once_ticks, 1);
    EXPECT_EQ(gone_ticks, 0);
    // Only a lower bound is checked, as a busy machine may fire timers late but none may come
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_P(LoopTest, NestedRunDeliversUntilItsOwnQuit) {
    std::vector<std::string> events;
    WindowHandle self;
    Receiver receiver([&](Message& message) {
        events.push_back("message " + std::to_string(message.wparam));
        // Only message 1 starts a nested run. The others are just recorded, by whichever run
        // delivers them.
        if (message.wparam != 1) {
            return;
        }
        // The queue already holds the outer run's work; what is posted now comes after it.
        std::thread worker([&] {
            PostMessage(self, 1, 3, 0);
            loop_->Quit(30);
            PostMessage(self, 1, 4, 0);
            loop_->Quit(40);
        });
        // The inner run finishes before this entry is added, so the messages it delivers come
        // first in events. It takes 2 and 3 and ends at the quit with 30.
        events.push_back("inner ended " + std::to_string(loop_->Run()));
        worker.join();
    });
    MessageWindow window(*loop_, receiver);
    self = window.Handle();

    PostMessage(self, 1, 1, 0);
    PostMessage(self, 1, 2, 0);
    // The outer run goes on where the inner one stopped, with message 4 and then the quit with 40.
    EXPECT_EQ(loop_->Run(), 40);
    EXPECT_EQ(events, (std::vector<std::string>{"message 1", "message 2", "message 3",
                                                "inner ended 30", "message 4"}));
}

INSTANTIATE_TEST_SUITE_P(BothLoops, LoopTest,
                         ::testing::Values(LoopKind::kHeadless, LoopKind::kDesktop),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace torvex::platform
