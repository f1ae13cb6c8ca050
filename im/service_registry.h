#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/event_handle.h"
#include "foundation/q_lock.h"
#include "im/guarded_heap.h"

namespace torvex {

class HostDispatcher;

// The two arguments and the result of every service, event handler and fallback. They are
// pointer-sized, since plug-ins pass the addresses of their records in them.
using ServiceFunction = std::function<intptr_t(uintptr_t wparam, intptr_t lparam)>;
// A procedure queued to the host thread with its argument.
using HostRoutine = void (*)(uintptr_t argument);
// Delivers an event to a window handler and returns the window's answer.
using WindowSender =
    std::function<intptr_t(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// The result of calling a service that is not registered.
inline constexpr intptr_t kServiceNotFound = 0x80000000;

// The exclusive-or of every byte of the name, the byte at index i rotated left by 5 * i mod 32.
// Case matters; the empty name hashes to 0.
uint32_t NameHash(const char* name);

// The named services and events through which the protocol plug-ins and the program meet.
//
// A service is a function called by name on the caller's thread, with no registry lock held.
// An event is an ordered chain of handlers run one after the other, under the events lock, on
// the host thread: the registry's own long-lived thread, to which callers on other threads hand
// events, service calls and procedures. Every operation may be called from any thread; results
// follow the plug-in interface's conventions (0, 1, -1 or kServiceNotFound).
class ServiceRegistry {
public:
    // A caller on another thread waits at most host_wait for the host thread to take up its
    // event or service call; once the call runs, the caller waits for its end, since the
    // handlers may use what the caller's arguments point to.
    explicit ServiceRegistry(WindowSender window_sender = {},
                             std::chrono::milliseconds host_wait = std::chrono::seconds(10));
    ~ServiceRegistry();

    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Empty tables, the host thread started, the system events "/System/Shutdown",
    // "System/MissingService" and "Opt/Initialise" (handles 1 to 3) and the service "/SysTerm".
    // False when already initialised or when the thread cannot start.
    bool Init();
    // Runs what was handed to the host thread, ends it and empties both tables. Not from a
    // handler running on the host thread.
    void Shutdown();

    // Events. A handle is the event's position plus 1; a hook handle is (position << 16) | the
    // handler's number, counted from 1.
    intptr_t RegisterEvent(const char* name);
    intptr_t UnregisterEvent(intptr_t handle);
    intptr_t RaiseEvent(intptr_t handle, uintptr_t wparam, intptr_t lparam);
    intptr_t AddEventHandler(const char* name, ServiceFunction function);
    intptr_t AddEventWindow(const char* name, uintptr_t window, uint32_t message);
    intptr_t RemoveEventHandler(intptr_t hook);
    intptr_t SetEventFallback(intptr_t handle, ServiceFunction function);

    // Services. A service's handle is its name hash; names are compared in full, so a name that
    // only shares another's hash reaches nothing (and cannot be registered beside it).
    intptr_t RegisterService(const char* name, ServiceFunction function);
    intptr_t UnregisterService(intptr_t handle);
    intptr_t CallService(const char* name, uintptr_t wparam, intptr_t lparam);
    intptr_t HasService(const char* name);
    intptr_t CallServiceOnMainThread(const char* name, uintptr_t wparam, intptr_t lparam);
    // Queues the routine to the host thread and returns at once: nonzero when queued.
    intptr_t RunOnMainThread(HostRoutine routine, uintptr_t argument);

    // The blocks the network library keeps its records in.
    GuardedHeap& Heap() { return heap_; }

    // The kernel's id of the host thread; 0 while the registry is not initialised.
    uint32_t MainThreadId() const;

private:
    struct HookEntry {
        ServiceFunction function;  // a function handler
        uintptr_t window = 0;      // or a window handler
        uint32_t message = 0;

        bool IsEmpty() const { return !function && window == 0; }
    };

    struct EventEntry {
        std::string name;  // empty once unregistered
        uint32_t hash = 0;
        std::vector<HookEntry> hooks;  // trailing empty slots are dropped
        ServiceFunction fallback;
    };

    struct ServiceEntry {
        std::string name;
        uint32_t hash = 0;
        ServiceFunction function;
    };

    struct HostCall;

    intptr_t AddHook(const char* name, HookEntry hook);
    intptr_t RunChain(size_t position, uintptr_t wparam, intptr_t lparam);
    // Runs work on the host thread for a caller on another thread; failure when the host
    // thread is gone or does not take the call up in time.
    intptr_t RunOnHostThread(std::function<intptr_t()> work, intptr_t failure);
    // Under the services lock: the first entry whose hash is not smaller.
    std::vector<ServiceEntry>::iterator LowerBound(uint32_t hash);
    std::shared_ptr<HostDispatcher> Dispatcher() const;

    const WindowSender window_sender_;
    const std::chrono::milliseconds host_wait_;

    qLock events_lock_;  // the event table, every handler chain and every fallback
    std::vector<EventEntry> events_;

    std::mutex services_lock_;
    std::vector<ServiceEntry> services_;  // ascending name hash

    mutable std::mutex dispatcher_lock_;
    std::shared_ptr<HostDispatcher> dispatcher_;

    EventHandle terminating_;  // read by "/SysTerm"; the host never sets it
    GuardedHeap heap_;
};

}  // namespace torvex
