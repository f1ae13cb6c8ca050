/*
 * Keeps two tables, named events with chains of handlers and named services found by hash, and
 * runs calls on one host thread where asked. Init starts that thread and registers the built-in
 * names; without it, raising events and handing over calls fail at once. RaiseEvent runs the chain
 * directly when already on the host thread, and otherwise queues it as a HostCall and waits for
 * the answer. The two tables and the dispatcher pointer each have their own lock: a service runs
 * outside services_lock_, while an event's chain runs with events_lock_ held.
 */
#include "im/service_registry.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <utility>

#include "im/host_dispatcher.h"

namespace torvex {
namespace {

// An event's name fills a field of 64 bytes with its terminating zero.
constexpr size_t kMaxEventName = 63;
// Hook handles keep the event's position above and the handler's number in the low 16 bits,
// within 31 bits so that no handle reads as a failure.
constexpr size_t kMaxEvents = 0x7FFF;
constexpr size_t kMaxHooks = 0xFFFF;

}  // namespace

// Each byte is turned left by five bits more than the one before, wrapping at 32, and XORed in:
// "ab" gives 0x61 ^ 0xC40 = 0xC21. Null and the empty name give 0.
uint32_t NameHash(const char* name) {
    uint32_t hash = 0;
    for (size_t i = 0; name && name[i] != '\0'; ++i) {
        auto byte = static_cast<uint32_t>(static_cast<unsigned char>(name[i]));
        hash ^= std::rotl(byte, static_cast<int>((5 * i) % 32));
    }
    return hash;
}

// One event or service call handed to the host thread. The caller gives up only while the call
// is still queued: once it runs, its handlers may use what the caller's arguments point to.
struct ServiceRegistry::HostCall {
    // kQueued goes either to kRunning and then kDone, or to kAbandoned. Both first steps are taken
    // under the mutex, so the host thread and the waiting caller cannot both win.
    enum class State { kQueued, kRunning, kDone, kAbandoned };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::kQueued;
    intptr_t result = 0;

    bool Begin() {
        {
            std::lock_guard lock(mutex);
            if (state == State::kAbandoned) {
                return false;
            }
            state = State::kRunning;
        }
        changed.notify_all();
        return true;
    }

    void Finish(intptr_t value) {
        {
            std::lock_guard lock(mutex);
            result = value;
            state = State::kDone;
        }
        changed.notify_all();
    }
};

ServiceRegistry::ServiceRegistry(WindowSender window_sender, std::chrono::milliseconds host_wait)
    : window_sender_(std::move(window_sender)), host_wait_(host_wait) {}

ServiceRegistry::~ServiceRegistry() {
    Shutdown();
}

bool ServiceRegistry::Init() {
    if (Dispatcher()) {
        return false;
    }
    {
        std::lock_guard lock(events_lock_);
        events_.clear();
    }
    {
        std::lock_guard lock(services_lock_);
        services_.clear();
    }
    auto dispatcher = std::make_shared<HostDispatcher>();
    if (!dispatcher->Start()) {
        return false;
    }
    {
        std::lock_guard lock(dispatcher_lock_);
        if (dispatcher_) {
            return false;  // another Init came first; this thread ends with its dispatcher
        }
        dispatcher_ = std::move(dispatcher);
    }

    RegisterEvent("/System/Shutdown");
    terminating_.Reset();
    RegisterEvent("System/MissingService");
    RegisterEvent("Opt/Initialise");
    RegisterService("/SysTerm", [this](uintptr_t, intptr_t) -> intptr_t {
        return terminating_.IsSet() ? 1 : 0;
    });
    return true;
}

void ServiceRegistry::Shutdown() {
    std::shared_ptr<HostDispatcher> dispatcher;
    {
        std::lock_guard lock(dispatcher_lock_);
        // The pointer is taken under the lock but stopped outside it, since a handler still
        // running may call Dispatcher(), which needs the lock. A second Shutdown, such as the
        // destructor's, finds it null.
        dispatcher = std::move(dispatcher_);
    }
    if (dispatcher) {
        dispatcher->Stop();
    }
    {
        std::lock_guard lock(events_lock_);
        events_ = {};
    }
    std::lock_guard lock(services_lock_);
    services_ = {};
}

uint32_t ServiceRegistry::MainThreadId() const {
    auto dispatcher = Dispatcher();
    return dispatcher ? dispatcher->GetId() : 0;
}

// A shared copy keeps the dispatcher alive for the caller even if Shutdown takes it out meanwhile.
std::shared_ptr<HostDispatcher> ServiceRegistry::Dispatcher() const {
    std::lock_guard lock(dispatcher_lock_);
    return dispatcher_;
}

intptr_t ServiceRegistry::RegisterEvent(const char* name) {
    // The empty name is what an unregistered event keeps.
    if (!name || *name == '\0' || std::strlen(name) > kMaxEventName) {
        return 0;
    }
    const uint32_t hash = NameHash(name);
    std::lock_guard lock(events_lock_);
    for (const EventEntry& event : events_) {
        if (event.hash == hash && event.name == name) {
            return 0;
        }
    }
    if (events_.size() >= kMaxEvents) {
        return 0;
    }
    events_.push_back(EventEntry{name, hash, {}, {}});
    // The handle is the position plus one, so the first event gets 1 and 0 stays free for failure.
    return static_cast<intptr_t>(events_.size());
}

intptr_t ServiceRegistry::UnregisterEvent(intptr_t handle) {
    std::lock_guard lock(events_lock_);
    if (handle < 1 || static_cast<size_t>(handle) > events_.size()) {
        return 1;
    }
    EventEntry& event = events_[handle - 1];
    if (event.name.empty()) {
        return 1;
    }
    // The hash and the fallback stay; the position is never reused.
    event.name.clear();
    event.hooks = {};
    return 0;
}

intptr_t ServiceRegistry::RaiseEvent(intptr_t handle, uintptr_t wparam, intptr_t lparam) {
    auto dispatcher = Dispatcher();
    if (handle < 1 || !dispatcher) {
        return -1;
    }
    const auto position = static_cast<size_t>(handle - 1);
    // Queueing from the host thread would make it wait for itself.
    if (dispatcher->IsCurrentThread()) {
        return RunChain(position, wparam, lparam);
    }
    return RunOnHostThread([=, this] { return RunChain(position, wparam, lparam); }, -1);
}

intptr_t ServiceRegistry::RunChain(size_t position, uintptr_t wparam, intptr_t lparam) {
    std::lock_guard lock(events_lock_);
    if (position >= events_.size() || events_[position].name.empty()) {
        return -1;
    }
    if (events_[position].hooks.empty()) {
        ServiceFunction fallback = events_[position].fallback;
        return fallback ? fallback(wparam, lparam) : 0;
    }
    // A handler may add or remove handlers (the lock is its thread's): the chain is looked up
    // again before every step, and each handler is copied out before it runs.
    for (size_t i = 0; i < events_[position].hooks.size(); ++i) {
        HookEntry hook = events_[position].hooks[i];
        intptr_t result = 0;
        // A removed handler's slot has neither function nor window and counts as 0, which lets the
        // chain go on; the first other result ends it.
        if (hook.function) {
            result = hook.function(wparam, lparam);
        } else if (hook.window != 0 && window_sender_) {
            result = window_sender_(hook.window, hook.message, wparam, lparam);
        }
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

intptr_t ServiceRegistry::AddEventHandler(const char* name, ServiceFunction function) {
    if (!function) {
        return 0;
    }
    return AddHook(name, HookEntry{std::move(function), 0, 0});
}

intptr_t ServiceRegistry::AddEventWindow(const char* name, uintptr_t window, uint32_t message) {
    if (window == 0) {
        return 0;
    }
    return AddHook(name, HookEntry{{}, window, message});
}

// Hooks attach to registered events only; the empty name is refused because it would match an
// unregistered one.
intptr_t ServiceRegistry::AddHook(const char* name, HookEntry hook) {
    if (!name || *name == '\0') {
        return 0;
    }
    std::lock_guard lock(events_lock_);
    auto event = std::find_if(events_.begin(), events_.end(),
                              [name](const EventEntry& entry) { return entry.name == name; });
    if (event == events_.end() || event->hooks.size() >= kMaxHooks) {
        return 0;
    }
    event->hooks.push_back(std::move(hook));
    const auto position = static_cast<intptr_t>(event - events_.begin());
    // The third handler of the second event gets 1 << 16 | 3 = 65539. Numbers start at 1, so no
    // handle is 0.
    return position << 16 | static_cast<intptr_t>(event->hooks.size());
}

intptr_t ServiceRegistry::RemoveEventHandler(intptr_t hook) {
    if (hook < 0) {
        return 1;
    }
    const auto position = static_cast<size_t>(hook >> 16);
    const auto number = static_cast<size_t>(hook & 0xFFFF);
    std::lock_guard lock(events_lock_);
    if (position >= events_.size() || events_[position].name.empty()) {
        return 1;
    }
    std::vector<HookEntry>& hooks = events_[position].hooks;
    if (number < 1 || number > hooks.size()) {
        return 1;
    }
    // The handlers behind keep their slots, and so their hook handles.
    hooks[number - 1] = HookEntry{};
    // Just the empty slots at the end go. With three handlers, removing the second keeps all three
    // slots; removing the third then drops two. A number dropped this way is given out again, so a
    // hook handle must not be used after its removal.
    while (!hooks.empty() && hooks.back().IsEmpty()) {
        hooks.pop_back();
    }
    if (hooks.empty()) {
        hooks = {};
    }
    return 0;
}

// Replaces the function RunChain calls when the event has no hooks; an empty one takes it away,
// and the result is then 0.
intptr_t ServiceRegistry::SetEventFallback(intptr_t handle, ServiceFunction function) {
    std::lock_guard lock(events_lock_);
    if (handle < 1 || static_cast<size_t>(handle) > events_.size()) {
        return 1;
    }
    events_[handle - 1].fallback = std::move(function);
    return 0;
}

// services_ stays sorted by hash. The caller must hold services_lock_ for as long as it uses the
// iterator, and must check the hash, since this is merely the first entry not below it.
std::vector<ServiceRegistry::ServiceEntry>::iterator ServiceRegistry::LowerBound(uint32_t hash) {
    return std::lower_bound(
        services_.begin(), services_.end(), hash,
        [](const ServiceEntry& entry, uint32_t value) { return entry.hash < value; });
}

intptr_t ServiceRegistry::RegisterService(const char* name, ServiceFunction function) {
    if (!name || !function) {
        return 0;
    }
    // A hash of 0 would read as the failure result.
    const uint32_t hash = NameHash(name);
    if (hash == 0) {
        return 0;
    }
    std::lock_guard lock(services_lock_);
    auto position = LowerBound(hash);
    // One service to a hash: a different name with the same hash is refused as well.
    if (position != services_.end() && position->hash == hash) {
        return 0;
    }
    services_.insert(position, ServiceEntry{name, hash, std::move(function)});
    return static_cast<intptr_t>(hash);
}

intptr_t ServiceRegistry::UnregisterService(intptr_t handle) {
    if (handle <= 0 || handle > std::numeric_limits<uint32_t>::max()) {
        return 1;
    }
    const auto hash = static_cast<uint32_t>(handle);
    std::lock_guard lock(services_lock_);
    auto found = LowerBound(hash);
    if (found == services_.end() || found->hash != hash) {
        return 1;
    }
    services_.erase(found);
    return 0;
}

intptr_t ServiceRegistry::CallService(const char* name, uintptr_t wparam, intptr_t lparam) {
    if (!name) {
        return kServiceNotFound;
    }
    const uint32_t hash = NameHash(name);
    ServiceFunction function;
    {
        std::lock_guard lock(services_lock_);
        auto found = LowerBound(hash);
        // The name is compared too, since an unregistered name may share a registered one's hash.
        if (found == services_.end() || found->hash != hash || found->name != name) {
            return kServiceNotFound;
        }
        // Copied so that it runs without the lock: a service may register or unregister services,
        // itself included.
        function = found->function;
    }
    return function(wparam, lparam);
}

intptr_t ServiceRegistry::HasService(const char* name) {
    if (!name) {
        return 0;
    }
    const uint32_t hash = NameHash(name);
    std::lock_guard lock(services_lock_);
    auto found = LowerBound(hash);
    return found != services_.end() && found->hash == hash && found->name == name ? 1 : 0;
}

intptr_t ServiceRegistry::CallServiceOnMainThread(const char* name, uintptr_t wparam,
                                                  intptr_t lparam) {
    auto dispatcher = Dispatcher();
    if (!name || !dispatcher) {
        return kServiceNotFound;
    }
    if (dispatcher->IsCurrentThread()) {
        return CallService(name, wparam, lparam);
    }
    // The name is copied because a call given up on can stay queued after the caller, and its
    // string, are gone.
    return RunOnHostThread(
        [=, this, copy = std::string(name)] { return CallService(copy.c_str(), wparam, lparam); },
        kServiceNotFound);
}

// Does not wait: 1 means queued, not run, so what the argument points to must last until the
// routine is done.
intptr_t ServiceRegistry::RunOnMainThread(HostRoutine routine, uintptr_t argument) {
    auto dispatcher = Dispatcher();
    if (!routine || !dispatcher) {
        return 0;
    }
    return dispatcher->Post([routine, argument] { routine(argument); }) ? 1 : 0;
}

// Must be called off the host thread, which both callers check first. The HostCall is shared
// because either side may let go of it last.
intptr_t ServiceRegistry::RunOnHostThread(std::function<intptr_t()> work, intptr_t failure) {
    auto dispatcher = Dispatcher();
    if (!dispatcher) {
        return failure;
    }
    auto call = std::make_shared<HostCall>();
    bool posted = dispatcher->Post([call, work = std::move(work), failure] {
        if (!call->Begin()) {
            return;  // the caller has given up and gone
        }
        try {
            call->Finish(work());
        } catch (...) {
            // The waiting caller is released with the failure value before the exception goes on
            // to the dispatcher.
            call->Finish(failure);
            throw;
        }
    });
    if (!posted) {
        return failure;
    }
    std::unique_lock lock(call->mutex);
    // host_wait_ limits only the time in the queue. When the wait ends the mutex is held again, so
    // Begin cannot slip in before kAbandoned is set.
    if (!call->changed.wait_for(lock, host_wait_,
                                [&] { return call->state != HostCall::State::kQueued; })) {
        call->state = HostCall::State::kAbandoned;
        return failure;
    }
    call->changed.wait(lock, [&] { return call->state == HostCall::State::kDone; });
    return call->result;
}

}  // namespace torvex
