/*
 * Exercises the registry through which plug-ins and the host call each other by name. Services are
 * functions found by the hash and text of their name and run on the caller's thread; events are
 * numbered chains of handlers that run on the registry's host thread. Init starts that thread and
 * registers the system entries, and Shutdown empties the tables. A caller on another thread waits
 * for the host thread to answer, but only up to a limit that the constructor can set. The last
 * test checks how ImProtocolHost fills and clears its registry.
 */
#include "im/service_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/event_handle.h"
#include "im/im_protocol_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

uint32_t ThisThread() {
    return static_cast<uint32_t>(gettid());
}

// Makes a handler with a fixed result that first notes its name if it has a journal. The journal
// is held by pointer, so it must outlive the last call of the handler.
ServiceFunction Answer(intptr_t result, std::vector<std::string>* journal = nullptr,
                       std::string name = "") {
    // Captured by value: the name would otherwise refer to a parameter that is gone once this
    // function returns.
    return [=](uintptr_t, intptr_t) {
        if (journal) {
            journal->push_back(name);
        }
        return result;
    };
}

struct RegistryFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(registry.Init()); }

    ServiceRegistry registry;
};

TEST(NameHashTest, RotatesEachByteByItsPosition) {
    struct Case {
        const char* name;
        uint32_t hash;
    };
    // Each byte is rotated left by five bits per position and combined by exclusive or. "ab" is
    // 0x61 ^ (0x62 << 5) = 0xc21, and "Ac" is 0x41 ^ (0x63 << 5) = 0xc21 as well. From the seventh
    // byte on, bits wrap round to the low end, which the longer names cover.
    const Case cases[] = {{"abc", 0x00018021},
                          {"", 0},
                          {nullptr, 0},
                          {"ABC", 0x00010401},
                          {"ab", 0xc21},
                          {"Ac", 0xc21},
                          {"abcdefghijk", 0x0bc2aa78},
                          {"QCS/Message/Received", 0xa2747689}};
    for (const Case& c : cases) {
        // A null character pointer must not be streamed, so the message gets a word in its place.
        EXPECT_EQ(NameHash(c.name), c.hash) << (c.name ? c.name : "null");
    }
}

TEST_F(RegistryFixture, InitRegistersTheSystemEventsAndService) {
    for (const char* name : {"/System/Shutdown", "System/MissingService", "Opt/Initialise"}) {
        // RegisterEvent answers 0 for a name already taken, which shows that Init has registered
        // these three.
        EXPECT_EQ(registry.RegisterEvent(name), 0) << name;
    }
    // A hook handle has the event's position, from 0, above the low 16 bits and the handler's
    // slot, from 1, within them. This is the third event, so its position is 2.
    EXPECT_EQ(registry.AddEventHandler("Opt/Initialise", Answer(0)), (2 << 16) | 1);
    EXPECT_EQ(registry.RegisterEvent("Next"), 4);
    EXPECT_EQ(registry.HasService("/SysTerm"), 1);
    EXPECT_EQ(registry.CallService("/SysTerm", 0, 0), 0);
    EXPECT_NE(registry.MainThreadId(), 0u);
    // A running registry refuses a second Init.
    EXPECT_FALSE(registry.Init());
}

TEST_F(RegistryFixture, RaisingRunsTheChainUntilAHandlerAnswers) {
    std::vector<std::string> journal;
    const intptr_t none = registry.RegisterEvent("None");
    const intptr_t fallback_only = registry.RegisterEvent("FallbackOnly");
    const intptr_t zeros = registry.RegisterEvent("Zeros");
    const intptr_t answers = registry.RegisterEvent("Answers");
    // One check for four handles: the product is 0 if one of them is.
    ASSERT_NE(none * fallback_only * zeros * answers, 0);
    EXPECT_EQ(registry.RegisterEvent("Zeros"), 0);

    registry.SetEventFallback(fallback_only, Answer(7, &journal, "fallback 1"));
    registry.AddEventHandler("Zeros", Answer(0, &journal, "zero a"));
    registry.AddEventHandler("Zeros", Answer(0, &journal, "zero b"));
    registry.SetEventFallback(zeros, Answer(9, &journal, "fallback 2"));
    registry.AddEventHandler("Answers", Answer(0, &journal, "zero"));
    registry.AddEventHandler("Answers", Answer(5, &journal, "five"));
    registry.AddEventHandler("Answers", Answer(6, &journal, "six"));

    // With neither handlers nor a fallback the result is 0. A fallback runs only for an event
    // without handlers: "Zeros" has two that answer 0, so its fallback is not called. "Answers"
    // stops at the first result other than 0, so "six" leaves no entry.
    EXPECT_EQ(registry.RaiseEvent(none, 0, 0), 0);
    EXPECT_EQ(registry.RaiseEvent(fallback_only, 0, 0), 7);
    EXPECT_EQ(registry.RaiseEvent(zeros, 0, 0), 0);
    EXPECT_EQ(registry.RaiseEvent(answers, 0, 0), 5);
    EXPECT_THAT(journal, ElementsAre("fallback 1", "zero a", "zero b", "zero", "five"));
}

TEST_F(RegistryFixture, HookHandlesSurviveTheRemovalOfOthers) {
    std::vector<std::string> journal;
    const intptr_t event = registry.RegisterEvent("Chain");
    // Event handles count from 1 and positions from 0; this is the upper part that the event's
    // hook handles share.
    const intptr_t position = (event - 1) << 16;
    const intptr_t a = registry.AddEventHandler("Chain", Answer(0, &journal, "A"));
    const intptr_t b = registry.AddEventHandler("Chain", Answer(0, &journal, "B"));
    const intptr_t c = registry.AddEventHandler("Chain", Answer(0, &journal, "C"));
    EXPECT_THAT((std::vector<intptr_t>{a, b, c}),
                ElementsAre(position | 1, position | 2, position | 3));

    // B's slot is emptied and not closed up, since C's handle contains its slot number and must go
    // on meaning C.
    EXPECT_EQ(registry.RemoveEventHandler(b), 0);
    registry.RaiseEvent(event, 0, 0);
    EXPECT_THAT(journal, ElementsAre("A", "C"));

    // Removing the last handler drops the empty slot before it too.
    EXPECT_EQ(registry.RemoveEventHandler(c), 0);
    // A second removal finds nothing in that slot and reports 1.
    EXPECT_EQ(registry.RemoveEventHandler(c), 1);
    // Only A is left, in slot 1, so the new handler gets slot 2. That is the number b had: a
    // handle must not be kept after its removal, as it may come to mean another handler.
    EXPECT_EQ(registry.AddEventHandler("Chain", Answer(0)), position | 2);
    EXPECT_EQ(registry.AddEventHandler("Missing", Answer(0)), 0);
}

TEST_F(RegistryFixture, BadAndUnregisteredHandlesAreRefused) {
    const intptr_t event = registry.RegisterEvent("Gone");
    registry.AddEventHandler("Gone", Answer(3));
    EXPECT_EQ(registry.UnregisterEvent(event), 0);

    struct Case {
        intptr_t handle;
        intptr_t raised;
        intptr_t unregistered;
    };
    // An event already removed, zero, a number beyond the end and a negative one are treated
    // alike.
    for (const Case& c : {Case{event, -1, 1}, Case{0, -1, 1}, Case{99, -1, 1}, Case{-5, -1, 1}}) {
        EXPECT_EQ(registry.RaiseEvent(c.handle, 0, 0), c.raised) << c.handle;
        EXPECT_EQ(registry.UnregisterEvent(c.handle), c.unregistered) << c.handle;
    }
    EXPECT_EQ(registry.AddEventHandler("Gone", Answer(3)), 0);
    // The shift binds tighter than the or, so this is the handle of the event's first handler,
    // which went away with the event.
    EXPECT_EQ(registry.RemoveEventHandler((event - 1) << 16 | 1), 1);
    EXPECT_EQ(registry.RemoveEventHandler(99 << 16 | 1), 1);
    EXPECT_EQ(registry.SetEventFallback(99, Answer(1)), 1);
    // The name may be registered again, as a new event.
    EXPECT_EQ(registry.RegisterEvent("Gone"), event + 1);
    // A name may have at most 63 characters.
    EXPECT_EQ(registry.RegisterEvent(std::string(64, 'x').c_str()), 0);
    EXPECT_NE(registry.RegisterEvent(std::string(63, 'x').c_str()), 0);
}

TEST_F(RegistryFixture, WindowHandlersAnswerThroughTheSender) {
    struct Sent {
        uintptr_t window;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };
    std::vector<Sent> sent;
    // Window handlers are reached through the sender given to the constructor. This one records
    // each message and lets only window 2 answer.
    ServiceRegistry windows(
        [&](uintptr_t window, uint32_t message, uintptr_t w, intptr_t l) -> intptr_t {
            sent.push_back({window, message, w, l});
            return window == 2 ? 44 : 0;
        });
    ASSERT_TRUE(windows.Init());
    const intptr_t event = windows.RegisterEvent("Win");
    windows.AddEventWindow("Win", 1, 1024);
    windows.AddEventWindow("Win", 2, 1025);
    // Zero is no window, and the refusal returns 0, which is no valid hook handle.
    EXPECT_EQ(windows.AddEventWindow("Win", 0, 1026), 0);

    // Window 1 answers 0, so the chain goes on to window 2, whose 44 ends it and becomes the
    // result.
    EXPECT_EQ(windows.RaiseEvent(event, 10, 20), 44);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].window, 1u);
    EXPECT_EQ(sent[0].message, 1024u);
    EXPECT_EQ(sent[1].wparam, 10u);
    EXPECT_EQ(sent[1].lparam, 20);

    // Without a sender a window answers nothing and the chain goes on.
    registry.AddEventWindow("Opt/Initialise", 1, 1024);
    registry.AddEventHandler("Opt/Initialise", Answer(8));
    // Opt/Initialise is the third event Init registers, hence the handle 3.
    EXPECT_EQ(registry.RaiseEvent(3, 0, 0), 8);
}

TEST_F(RegistryFixture, ServicesAreFoundByHashAndName) {
    for (int i = 0; i < 50; ++i) {
        std::string name = "Test/Service" + std::to_string(i);
        // The result is the hash of the name, which is also what UnregisterService takes.
        EXPECT_EQ(registry.RegisterService(name.c_str(), Answer(100 + i)),
                  static_cast<intptr_t>(NameHash(name.c_str())));
    }
    for (int i = 49; i >= 0; --i) {
        std::string name = "Test/Service" + std::to_string(i);
        EXPECT_EQ(registry.CallService(name.c_str(), 0, 0), 100 + i) << name;
    }

    // "ab" and "Ac" share a hash: the second is refused and the first keeps its handler, and the
    // second name reaches nothing.
    EXPECT_EQ(registry.RegisterService("ab", Answer(1)), 0xc21);
    EXPECT_EQ(registry.RegisterService("ab", Answer(2)), 0);
    EXPECT_EQ(registry.RegisterService("Ac", Answer(3)), 0);
    EXPECT_EQ(registry.CallService("ab", 0, 0), 1);
    EXPECT_EQ(registry.CallService("Ac", 0, 0), kServiceNotFound);
    EXPECT_EQ(registry.HasService("Ac"), 0);

    // kServiceNotFound as a number: a null name and an unknown one give the same answer.
    EXPECT_EQ(registry.CallService(nullptr, 0, 0), 0x80000000);
    EXPECT_EQ(registry.CallService("Not/There", 0, 0), 0x80000000);
    EXPECT_EQ(registry.RegisterService(nullptr, Answer(1)), 0);

    // The first removal succeeds with 0; the second finds no such service and answers 1.
    EXPECT_EQ(registry.UnregisterService(0xc21), 0);
    EXPECT_EQ(registry.UnregisterService(0xc21), 1);
    EXPECT_EQ(registry.CallService("ab", 0, 0), kServiceNotFound);
    EXPECT_EQ(registry.HasService("ab"), 0);
}

TEST_F(RegistryFixture, ServicesRunOnTheCallersThreadAndMayCallTheRegistry) {
    registry.RegisterService("Inner",
                             [](uintptr_t w, intptr_t l) { return static_cast<intptr_t>(w) + l; });
    uint32_t thread = 0;
    // This service registers one service and calls another while it runs. A plain lock held by the
    // registry during the call would block here for good.
    registry.RegisterService("Outer", [&](uintptr_t w, intptr_t l) {
        thread = ThisThread();
        registry.RegisterService("Later", Answer(1));
        return registry.CallService("Inner", w, l) * 2;
    });
    // "Inner" adds 3 and 4 and "Outer" doubles the sum.
    EXPECT_EQ(registry.CallService("Outer", 3, 4), 14);
    EXPECT_EQ(thread, ThisThread());
    EXPECT_EQ(registry.HasService("Later"), 1);
}

TEST_F(RegistryFixture, EventsAndMainThreadCallsRunOnTheHostThread) {
    const intptr_t event = registry.RegisterEvent("Host");
    uint32_t handler_thread = 0;
    registry.AddEventHandler("Host", [&](uintptr_t w, intptr_t l) -> intptr_t {
        handler_thread = ThisThread();
        // A handler may use the registry on its own thread, events included.
        registry.AddEventHandler("Host", Answer(0));
        // Event 3 has no handlers here and adds 0, so 4 * 10 + 2 gives 42. The nested raise starts
        // on the host thread, which cannot wait for itself and has to run the chain directly.
        return static_cast<intptr_t>(w) * 10 + l + registry.RaiseEvent(3, 0, 0);
    });
    uint32_t service_thread = 0;
    registry.RegisterService("Where", [&](uintptr_t, intptr_t) -> intptr_t {
        service_thread = ThisThread();
        return 77;
    });

    intptr_t raised = 0;
    intptr_t called = 0;
    uint32_t caller = 0;
    // Both calls come from a third thread, so running on the host thread can be told apart from
    // running on the caller's.
    std::thread other([&] {
        caller = ThisThread();
        raised = registry.RaiseEvent(event, 4, 2);
        called = registry.CallServiceOnMainThread("Where", 0, 0);
    });
    // After the join the results written by the other thread can be read without a lock.
    other.join();

    EXPECT_EQ(raised, 42);
    EXPECT_EQ(called, 77);
    EXPECT_EQ(handler_thread, registry.MainThreadId());
    EXPECT_EQ(service_thread, registry.MainThreadId());
    EXPECT_NE(handler_thread, caller);
    EXPECT_EQ(registry.CallServiceOnMainThread("Not/There", 0, 0), kServiceNotFound);
    EXPECT_EQ(registry.CallServiceOnMainThread(nullptr, 0, 0), kServiceNotFound);
}

// Shared between a test and a routine on the host thread: ran tells the test that the routine has
// started, and release lets a gated routine return.
struct RoutineProbe {
    EventHandle ran;
    std::atomic<uint32_t> thread{0};
    EventHandle release;  // the routine waits for it when gated
    bool gated = false;
};

// The argument is the address of a probe, which must stay alive until ran is set or, for a gated
// probe, until the wait for release is over.
void ProbeRoutine(uintptr_t argument) {
    auto* probe = reinterpret_cast<RoutineProbe*>(argument);
    probe->thread = ThisThread();
    // An ungated probe may be gone once it has been told that the routine ran.
    const bool gated = probe->gated;
    probe->ran.Set();
    if (gated) {
        probe->release.Wait();
    }
}

TEST_F(RegistryFixture, RoutinesAreQueuedToTheHostThread) {
    RoutineProbe probe;
    // The call only queues the routine; the wait on ran shows that it has run. A null routine is
    // refused with 0 below.
    EXPECT_NE(registry.RunOnMainThread(&ProbeRoutine, reinterpret_cast<uintptr_t>(&probe)), 0);
    ASSERT_TRUE(probe.ran.Wait(10000));
    EXPECT_EQ(probe.thread.load(), registry.MainThreadId());
    EXPECT_EQ(registry.RunOnMainThread(nullptr, 0), 0);
}

TEST(ServiceRegistryTest, ACallerGivesUpOnABusyHostThread) {
    // The second argument is how long a caller waits for the host thread, cut to 50 ms so that the
    // two waits below end quickly.
    ServiceRegistry registry({}, std::chrono::milliseconds(50));
    ASSERT_TRUE(registry.Init());
    std::atomic<int> handled{0};
    const intptr_t event = registry.RegisterEvent("Late");
    registry.AddEventHandler("Late", [&](uintptr_t, intptr_t) -> intptr_t { return ++handled; });

    // The host thread is held by a routine until the caller has given up.
    RoutineProbe probe;
    // Set before the routine is queued, because the routine reads it on the host thread without a
    // lock.
    probe.gated = true;
    registry.RunOnMainThread(&ProbeRoutine, reinterpret_cast<uintptr_t>(&probe));
    // The routine must occupy the host thread before the raise, or the event could still be served
    // in time.
    ASSERT_TRUE(probe.ran.Wait(10000));
    // Giving up looks like a bad handle here and like an unknown service on the next line, so a
    // caller cannot tell these cases apart by the result.
    EXPECT_EQ(registry.RaiseEvent(event, 0, 0), -1);
    EXPECT_EQ(registry.CallServiceOnMainThread("/SysTerm", 0, 0), kServiceNotFound);
    probe.release.Set();

    // The abandoned call never runs; the host thread serves the next one.
    EXPECT_EQ(registry.RaiseEvent(event, 0, 0), 1);
    EXPECT_EQ(handled.load(), 1);
}

TEST(ServiceRegistryTest, NothingIsServedOutsideInitAndShutdown) {
    ServiceRegistry registry;
    EXPECT_EQ(registry.RaiseEvent(1, 0, 0), -1);
    // The argument is no probe, so the routine would read through a null pointer if it ran; the
    // call must refuse it.
    EXPECT_EQ(registry.RunOnMainThread(&ProbeRoutine, 0), 0);
    EXPECT_EQ(registry.CallServiceOnMainThread("/SysTerm", 0, 0), kServiceNotFound);
    EXPECT_EQ(registry.MainThreadId(), 0u);

    // A service registered by the test is to disappear together with the built-in one.
    ASSERT_TRUE(registry.Init());
    registry.RegisterService("Mine", Answer(1));
    registry.Shutdown();
    EXPECT_EQ(registry.HasService("/SysTerm"), 0);
    EXPECT_EQ(registry.CallService("Mine", 0, 0), kServiceNotFound);
    EXPECT_EQ(registry.RaiseEvent(1, 0, 0), -1);

    // A second start begins from empty tables.
    ASSERT_TRUE(registry.Init());
    // The three system events have taken handles 1 to 3 again, so the next one is 4.
    EXPECT_EQ(registry.RegisterEvent("Fourth"), 4);
    EXPECT_EQ(registry.HasService("Mine"), 0);
}

TEST(ImProtocolHostTest, StartRegistersTheHostServicesAndStopRemovesThem) {
    // The QCS/ names come with the host, while /SysTerm is registered by the registry's own Init.
    const char* const names[] = {
        "QCS/Get/Attribute",   "QCS/Signin",           "QCS/Signout",
        "QCS/New/Group",       "QCS/Add/Contact",      "QCS/Status/Change",
        "QCS/Mail/Notify",     "QCS/New/Mail",         "QCS/Contact/Blocked",
        "QCS/Request/Pending", "QCS/Message/Received", "QCS/Nudge/Received",
        "QCS/Presence/Change", "QCS/Rename",           "QCS/Conf/Event",
        "QCS/Conf/Invite",     "QCS/Terminated",       "/SysTerm"};
    ImProtocolHost host;
    ASSERT_TRUE(host.Start());
    for (const char* name : names) {
        EXPECT_EQ(host.Registry().HasService(name), 1) << name;
    }
    // The 0 says that the name is taken, so Start has initialised the registry with its system
    // events.
    EXPECT_EQ(host.Registry().RegisterEvent("/System/Shutdown"), 0);
    host.Stop();
    for (const char* name : names) {
        EXPECT_EQ(host.Registry().HasService(name), 0) << name;
    }
    // A stopped host can be started again, so Stop must leave nothing behind that makes the next
    // Start fail.
    EXPECT_TRUE(host.Start());
    host.Stop();
}

}  // namespace
}  // namespace torvex
