/*
 * Offers the network library to plug-ins as named services and implements those for handles,
 * transfers, waiting and encoding. Each call passes one wrapper that catches exceptions, then a
 * handler that checks its arguments, resolves the handle to a shared object where it needs one,
 * and reports failure through its result and the thread's error code. Handles are object addresses
 * kept in handles_ under handles_mutex_, while library_mutex_ guards the lists by kind. No handle
 * can be published before Start; Stop empties the tables and shuts the sockets down before it
 * waits for the accept threads.
 */
#include "im/net_library.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "im/net_encoding.h"
#include "im/net_last_error.h"
#include "im/net_socket.h"
#include "im/service_registry.h"
#include "platform/log.h"

namespace torvex {
namespace {

// The libraries that are running, for the functions a plug-in's gateway hooks are handed.
std::mutex live_mutex;
// Plain pointers without ownership: Start adds a library and Stop removes it, both under
// live_mutex. Where handles_mutex_ is needed as well, live_mutex is taken first; the opposite
// order could deadlock with SendForHook.
std::vector<NetLibrary*> live_libraries;

// A select list ends at its first null or all-ones entry, or after 64 entries.
constexpr size_t kMaxSelectHandles = kNetSelectListSize - 1;

// Both values mark an end because plug-ins may close a list with a null handle or with the
// all-ones invalid handle of Win32.
bool EndsList(NetHandle handle) {
    return handle == nullptr || reinterpret_cast<uintptr_t>(handle) == UINTPTR_MAX;
}

}  // namespace

// One row of the service table. The member pointer lets a single wrapper in Start serve all
// handlers, and the failure value has to match what the handler itself returns on failure: Recv
// cannot use 0, for example, since that is a valid count at the end of a stream.
struct NetLibrary::ServiceEntry {
    const char* name;
    Service service;
    intptr_t failure;  // the result when the service cannot run at all
};

// In the order of registration.
const NetLibrary::ServiceEntry NetLibrary::kServices[] = {
    {"Netlib/RegisterUser", &NetLibrary::RegisterUser, 0},
    {"Netlib/GetUserSettings", &NetLibrary::GetUserSettings, 0},
    {"Netlib/SetUserSettings", &NetLibrary::SetUserSettings, 0},
    {"Netlib/CloseHandle", &NetLibrary::CloseHandle, 0},
    {"Netlib/BindPort", &NetLibrary::BindPort, 0},
    {"Netlib/OpenConnection", &NetLibrary::OpenConnection, 0},
    {"Netlib/SetHttpProxyInfo", &NetLibrary::SetHttpProxyInfo, 0},
    {"Netlib/SetStickyHeaders", &NetLibrary::SetStickyHeaders, kNetErrorBadArgument},
    {"Netlib/GetSocket", &NetLibrary::GetSocket, kNetFailure},
    {"Netlib/UrlEncode", &NetLibrary::UrlEncode, 0},
    {"Netlib/Base64Encode", &NetLibrary::Base64Encode, 0},
    {"Netlib/Base64Decode", &NetLibrary::Base64Decode, 0},
    {"Netlib/SendHttpRequest", &NetLibrary::SendHttpRequest, kNetFailure},
    {"Netlib/RecvHttpHeaders", &NetLibrary::RecvHttpHeaders, 0},
    {"Netlib/FreeHttpRequestStruct", &NetLibrary::FreeHttpRequestStruct, 0},
    {"Netlib/HttpTransaction", &NetLibrary::HttpTransaction, 0},
    {"Netlib/Send", &NetLibrary::Send, kNetFailure},
    {"Netlib/Recv", &NetLibrary::Recv, kNetFailure},
    {"Netlib/Select", &NetLibrary::Select, kNetFailure},
    {"Netlib/SelectEx", &NetLibrary::SelectEx, kNetFailure},
    {"Netlib/CreatePacketRecver", &NetLibrary::CreatePacketRecver, 0},
    {"Netlib/GetMorePackets", &NetLibrary::GetMorePackets, kNetFailure},
    {"Netlib/SetPollingTimeout", &NetLibrary::SetPollingTimeout, kNetFailure},
    // Plug-ins have no system call that reads the thread's code: they ask for it.
    {"Netlib/GetLastError", &NetLibrary::GetLastError, 0},
};

NetLibrary::NetLibrary(NetClock& clock) : clock_(clock) {}

// After an earlier Stop this second run finds empty tables and no accept threads, and returns at
// once.
NetLibrary::~NetLibrary() {
    Stop();
}

// Marks the library as running before it registers the services, because a plug-in may call one as
// soon as it is registered and Publish refuses handles until then.
void NetLibrary::Start(ServiceRegistry& registry) {
    {
        std::lock_guard lock(handles_mutex_);
        registry_ = &registry;
        running_ = true;
    }
    {
        std::lock_guard lock(library_mutex_);
        last_attempt_ = clock_.Now();
    }
    {
        std::lock_guard lock(live_mutex);
        live_libraries.push_back(this);
    }
    for (const ServiceEntry& entry : kServices) {
        // Capturing the row by reference is fine because the table is static; the captured library
        // pointer, however, has to stay valid for as long as the service can be called.
        registry.RegisterService(entry.name, [this, &entry](uintptr_t wparam, intptr_t lparam) {
            // Nothing may unwind into the plug-in's own code.
            try {
                return (this->*entry.service)(wparam, lparam);
            } catch (const std::bad_alloc&) {
                return NetFail(kNetErrorOutOfMemory, entry.failure);
            } catch (const std::exception& error) {
                LogLine(std::string(entry.name) + " failed: " + error.what());
                return NetFail(kNetErrorGeneral, entry.failure);
            }
        });
    }
}

// Takes the library off the live list, then empties the tables under their locks and closes the
// objects outside them. Closing waits for other threads, and those may need the same locks to
// finish.
void NetLibrary::Stop() {
    {
        std::lock_guard lock(live_mutex);
        std::erase(live_libraries, this);
    }
    std::unordered_map<uintptr_t, std::shared_ptr<NetObject>> handles;
    {
        std::lock_guard lock(handles_mutex_);
        // From here Publish refuses new handles, so nothing can slip into the table after it was
        // swapped out.
        running_ = false;
        handles.swap(handles_);
    }
    std::vector<std::shared_ptr<NetConnection>> opened;
    {
        std::lock_guard lock(library_mutex_);
        users_.clear();
        binds_.clear();
        opened.swap(opened_);
    }
    // The connections the plug-ins opened, from the last to the first; then what is left: binds
    // with their threads, accepted connections and packet receivers.
    for (auto connection = opened.rbegin(); connection != opened.rend(); ++connection) {
        CloseConnection(**connection);
        // Keeps the second loop from closing this connection again; the opened list still holds
        // the object.
        handles.erase(reinterpret_cast<uintptr_t>(connection->get()));
    }
    for (auto& entry : handles) {
        if (entry.second->tag == kNetConnectionTag) {
            CloseConnection(static_cast<NetConnection&>(*entry.second));
        } else if (entry.second->tag == kNetBindTag) {
            CloseBind(static_cast<NetBind&>(*entry.second));
        }
    }
    // Joining does not cover an accept thread that closed its own bind and was detached, so the
    // count is awaited too. Otherwise such a thread could touch a destroyed library.
    std::unique_lock lock(threads_mutex_);
    threads_changed_.wait(lock, [this] { return accept_threads_ == 0; });
}

// Resolves a handle only if it is known and of the expected kind; otherwise it sets code 87 and
// returns null, so a caller may return its failure value directly. The tag check is what makes the
// static cast valid. The returned pointer keeps the object alive even if another thread closes the
// handle meanwhile.
template <typename Object>
std::shared_ptr<Object> NetLibrary::Find(uintptr_t handle, uint32_t tag) {
    std::lock_guard lock(handles_mutex_);
    auto found = handles_.find(handle);
    if (found == handles_.end() || found->second->tag != tag) {
        SetNetLastError(kNetErrorBadArgument);
        return nullptr;
    }
    return std::static_pointer_cast<Object>(found->second);
}

// The template's body is in this source file, so other source files can link only against the
// types instantiated here. A new object type used elsewhere needs its own line.
template std::shared_ptr<NetUser> NetLibrary::Find<NetUser>(uintptr_t, uint32_t);
template std::shared_ptr<NetConnection> NetLibrary::Find<NetConnection>(uintptr_t, uint32_t);
template std::shared_ptr<NetPacketReceiver> NetLibrary::Find<NetPacketReceiver>(uintptr_t,
                                                                                uint32_t);

// The object's address becomes its handle, which stays unique while the table holds the object.
// Null means the library is not running; the caller then has to take the object out of any list it
// already joined, as RegisterUser does.
NetHandle NetLibrary::Publish(const std::shared_ptr<NetObject>& object) {
    std::lock_guard lock(handles_mutex_);
    if (!running_) {
        SetNetLastError(kNetErrorBadArgument);
        return nullptr;
    }
    handles_[reinterpret_cast<uintptr_t>(object.get())] = object;
    return object.get();
}

// Looks up and removes in one locked step, so of two threads closing the same handle only one
// receives the object. It sets no error code; CloseHandle does that.
std::shared_ptr<NetObject> NetLibrary::Withdraw(uintptr_t handle) {
    std::lock_guard lock(handles_mutex_);
    auto found = handles_.find(handle);
    if (found == handles_.end()) {
        return nullptr;
    }
    std::shared_ptr<NetObject> object = std::move(found->second);
    handles_.erase(found);
    return object;
}

// Only drops the object from the list of its kind. The caller's pointer keeps it alive for the
// socket shutdown that follows, and packet receivers have no list here.
void NetLibrary::CloseObject(const std::shared_ptr<NetObject>& object) {
    std::lock_guard lock(library_mutex_);
    switch (object->tag) {
        case kNetUserTag:
            std::erase_if(users_, [&](const auto& user) { return user == object; });
            break;
        case kNetConnectionTag:
            std::erase_if(opened_, [&](const auto& connection) { return connection == object; });
            break;
        case kNetBindTag:
            std::erase_if(binds_, [&](const auto& bind) { return bind == object; });
            break;
        default:
            break;
    }
}

// Ends the transfers in progress, then waits for them. The gateway mutex is taken inside
// handles_mutex_, in the same order as in GetSocket.
void NetLibrary::CloseConnection(NetConnection& connection) {
    {
        // Shutting the sockets down ends the sends and receives that wait on them; the
        // descriptors close with the connection, once no thread can still be using them.
        std::lock_guard lock(handles_mutex_);
        if (connection.socket.valid()) {
            shutdown(connection.socket.get(), SHUT_RDWR);
        }
        std::lock_guard gateway(connection.gateway.mutex);
        // Set under the gateway mutex, so a thread that checks the flag under that mutex before it
        // waits cannot miss the notification below.
        connection.gateway.closing = true;
        if (connection.gateway.socket.valid()) {
            shutdown(connection.gateway.socket.get(), SHUT_RDWR);
        }
    }
    connection.gateway.changed.notify_all();
    // Waits with no mutex held; otherwise every handle lookup in the library would stall until
    // this connection fell idle.
    connection.locks.WaitIdle();
}

// Shutting the listening socket down wakes an accept that blocks on it, so the join below can
// finish.
void NetLibrary::CloseBind(NetBind& bind) {
    shutdown(bind.listening->fd.get(), SHUT_RDWR);
    if (!bind.accept_thread.joinable()) {
        return;
    }
    // A thread cannot join itself: std::thread would throw instead of waiting.
    if (bind.accept_thread.get_id() == std::this_thread::get_id()) {
        bind.accept_thread.detach();  // closed from its own callback: it ends behind us
    } else {
        bind.accept_thread.join();
    }
}

intptr_t NetLibrary::RegisterUser(uintptr_t, intptr_t lparam) {
    const auto* registration = reinterpret_cast<const NetUserRegistration*>(lparam);
    // The size tells whether the plug-in was built with the same record layout. A descriptive name
    // may be missing only with NL_USER_NO_OPTIONS, and the gateway flag requires an init hook.
    if (!registration || registration->size != sizeof(NetUserRegistration) ||
        !registration->settings_module || *registration->settings_module == '\0' ||
        (!registration->descriptive_name && !(registration->flags & NL_USER_NO_OPTIONS)) ||
        ((registration->flags & NL_USER_HTTP_GATEWAY) && !registration->gateway_init)) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    auto user = std::make_shared<NetUser>(*registration);
    {
        // The duplicate check and the insertion share one lock, so two threads registering the
        // same settings module cannot both succeed; the later one gets code 52.
        std::lock_guard lock(library_mutex_);
        for (const auto& other : users_) {
            if (other->settings_module == user->settings_module) {
                return NetFail(kNetErrorDuplicate, 0);
            }
        }
        users_.push_back(user);
    }
    NetHandle handle = Publish(user);
    if (!handle) {
        // The library was stopped in between: take the user back out, or its settings module would
        // stay occupied.
        CloseObject(user);
    }
    return reinterpret_cast<intptr_t>(handle);
}

intptr_t NetLibrary::GetUserSettings(uintptr_t handle, intptr_t lparam) {
    auto* record = reinterpret_cast<NetUserSettings*>(lparam);
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user || !record || record->size != sizeof(NetUserSettings)) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    user->FillSettings(*record);
    return 1;
}

intptr_t NetLibrary::SetUserSettings(uintptr_t handle, intptr_t lparam) {
    const auto* record = reinterpret_cast<const NetUserSettings*>(lparam);
    auto user = Find<NetUser>(handle, kNetUserTag);
    if (!user || !record || record->size != sizeof(NetUserSettings)) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    user->SetSettings(UserSettings::From(*record));
    return 1;
}

// The handle is withdrawn first, so new calls no longer find it, and only then are the calls
// already under way brought to an end. Closing a handle twice gives 87 the second time.
intptr_t NetLibrary::CloseHandle(uintptr_t handle, intptr_t) {
    std::shared_ptr<NetObject> object = Withdraw(handle);
    if (!object) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    CloseObject(object);
    if (object->tag == kNetConnectionTag) {
        CloseConnection(static_cast<NetConnection&>(*object));
    } else if (object->tag == kNetBindTag) {
        CloseBind(static_cast<NetBind&>(*object));
    }
    return 1;
}

// Searches the table directly instead of using Find, because two kinds of handle have a socket.
// The descriptor still belongs to the library: a plug-in must not close it.
intptr_t NetLibrary::GetSocket(uintptr_t handle, intptr_t) {
    std::lock_guard lock(handles_mutex_);
    auto found = handles_.find(handle);
    if (found != handles_.end() && found->second->tag == kNetConnectionTag) {
        auto& connection = static_cast<NetConnection&>(*found->second);
        if (!connection.through_gateway) {
            return connection.socket.get();
        }
        std::lock_guard gateway(connection.gateway.mutex);
        return connection.gateway.socket.get();
    }
    if (found != handles_.end() && found->second->tag == kNetBindTag) {
        return static_cast<NetBind&>(*found->second).listening->fd.get();
    }
    return NetFail(kNetErrorBadArgument, kNetFailure);
}

intptr_t NetLibrary::Send(uintptr_t handle, intptr_t lparam) {
    return Transfer(handle, lparam, ConnectionLocks::Which::kSend);
}

intptr_t NetLibrary::Recv(uintptr_t handle, intptr_t lparam) {
    return Transfer(handle, lparam, ConnectionLocks::Which::kReceive);
}

// Common body of Send and Recv. The pointer from Find holds the connection for the whole, possibly
// blocking, call, so a close on another thread cannot destroy it underneath. Find has already set
// the error code when it returns null.
intptr_t NetLibrary::Transfer(uintptr_t handle, intptr_t lparam, ConnectionLocks::Which which) {
    const auto* buffer = reinterpret_cast<const NetBufferRecord*>(lparam);
    if (!buffer) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    auto connection = Find<NetConnection>(handle, kNetConnectionTag);
    if (!connection) {
        return kNetFailure;
    }
    // A null buffer is accepted with length 0, where no byte is read or written.
    if (buffer->length < 0 || (!buffer->buffer && buffer->length > 0)) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    auto guard = connection->locks.Lock(which);
    return TransferOn(*connection, buffer->buffer, buffer->length, buffer->flags, which);
}

// Makes one transfer and takes no direction lock of its own; Transfer holds it around the call.
// The result may be less than the length asked for, so a sender has to send the rest itself. On a
// stream socket, a receive of 0 for a non-zero length means the peer has finished sending.
intptr_t NetLibrary::TransferOn(NetConnection& connection, char* data, int32_t length,
                                uint32_t flags, ConnectionLocks::Which which) {
    const bool sending = which == ConnectionLocks::Which::kSend;
    if (connection.through_gateway && !(flags & kNetBypassGateway)) {
        return sending ? GatewaySend(connection, data, length, flags)
                       : GatewayRecv(connection, data, length, flags);
    }
    const int fd = connection.socket.get();
    const auto size = static_cast<size_t>(length);
    for (;;) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error. Without it the send
        // would raise SIGPIPE, whose default action ends the whole process.
        const ssize_t count = sending ? send(fd, data, size, SocketFlags(flags) | MSG_NOSIGNAL)
                                      : recv(fd, data, size, SocketFlags(flags));
        if (count >= 0) {
            return count;
        }
        // A signal that arrives before any byte was moved is no failure, so the call is repeated.
        if (errno != EINTR) {
            return NetFail(SocketErrorCode(errno), kNetFailure);
        }
    }
}

intptr_t NetLibrary::Select(uintptr_t, intptr_t lparam) {
    auto* record = reinterpret_cast<NetSelectRecord*>(lparam);
    if (!record || record->size != sizeof(NetSelectRecord)) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    // With no arrays to fill, the plug-in learns only the count, not which sockets are ready.
    int32_t* ready[3] = {nullptr, nullptr, nullptr};
    return SelectOn(*record, ready);
}

intptr_t NetLibrary::SelectEx(uintptr_t, intptr_t lparam) {
    auto* record = reinterpret_cast<NetSelectExRecord*>(lparam);
    if (!record || record->size != sizeof(NetSelectExRecord)) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    int32_t* ready[3] = {record->read_ready, record->write_ready, record->except_ready};
    return SelectOn(*record, ready);
}

// Translates the three handle lists into one poll call and the answer back into select's terms.
// The lock covers only the translation, not the wait, so other threads can open and close handles
// while this one blocks.
template <typename Record>
intptr_t NetLibrary::SelectOn(Record& record, int32_t* ready[3]) {
    NetHandle* lists[3] = {record.read, record.write, record.except};
    constexpr short kEvents[3] = {POLLIN, POLLOUT, POLLPRI};
    // The socket of each listed handle, position by position; -1 past a list's end.
    int sockets[3][kMaxSelectHandles];
    std::vector<pollfd> polled;
    {
        std::lock_guard lock(handles_mutex_);
        for (size_t list = 0; list < 3; ++list) {
            std::fill(std::begin(sockets[list]), std::end(sockets[list]), -1);
            for (size_t i = 0; i < kMaxSelectHandles && !EndsList(lists[list][i]); ++i) {
                auto found = handles_.find(reinterpret_cast<uintptr_t>(lists[list][i]));
                if (found == handles_.end() || (found->second->tag != kNetConnectionTag &&
                                                found->second->tag != kNetBindTag)) {
                    // One unknown handle, or one that is neither a connection nor a bind, fails
                    // the whole call before any ready array is written.
                    return NetFail(kNetErrorBadData, kNetFailure);
                }
                const NetObject& object = *found->second;
                int fd = object.tag == kNetBindTag
                             ? static_cast<const NetBind&>(object).listening->fd.get()
                             : static_cast<const NetConnection&>(object).socket.get();
                sockets[list][i] = fd;
                // Each descriptor gets one entry that gathers the events of all its lists: a
                // socket listed for reading and writing is polled once with POLLIN | POLLOUT.
                auto entry = std::find_if(polled.begin(), polled.end(),
                                          [fd](const pollfd& p) { return p.fd == fd; });
                if (entry == polled.end()) {
                    polled.push_back(pollfd{fd, 0, 0});
                    entry = polled.end() - 1;
                }
                entry->events |= kEvents[list];
            }
        }
    }
    // poll takes a signed int, so larger values are capped at INT32_MAX; turned negative, they
    // would mean waiting without end.
    const int timeout = record.timeout_ms == kNetNoTimeout
                            ? -1
                            : static_cast<int>(std::min<uint32_t>(record.timeout_ms, INT32_MAX));
    int result = 0;
    do {
        result = poll(polled.data(), polled.size(), timeout);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return NetFail(SocketErrorCode(errno), kNetFailure);
    }
    // As select tells it: a socket at its end or in error is readable and writable.
    constexpr short kReady[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI};
    auto is_ready = [&](size_t list, int fd) {
        auto entry = std::find_if(polled.begin(), polled.end(),
                                  [fd](const pollfd& p) { return p.fd == fd; });
        // poll reports POLLHUP and POLLERR even when not asked for, so the requested events are
        // checked too. Otherwise a socket listed only for reading would also count as writable
        // after a hang-up.
        return entry != polled.end() && (entry->events & kEvents[list]) &&
               (entry->revents & kReady[list]);
    };
    intptr_t count = 0;
    for (size_t list = 0; list < 3; ++list) {
        for (const pollfd& entry : polled) {
            // Counts per list, as select does: a socket ready for both reading and writing adds 2,
            // while one listed twice in the same list adds 1.
            count += is_ready(list, entry.fd) ? 1 : 0;
        }
        // Writes all 64 positions, with 0 past the list's end, so the plug-in's array must have
        // that room however short its list is.
        for (size_t i = 0; ready[list] && i < kMaxSelectHandles; ++i) {
            ready[list][i] = sockets[list][i] >= 0 && is_ready(list, sockets[list][i]) ? 1 : 0;
        }
    }
    return count;
}

intptr_t NetLibrary::UrlEncode(uintptr_t, intptr_t lparam) {
    const auto* text = reinterpret_cast<const char*>(lparam);
    if (!text) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    const std::string encoded = NetUrlEncode(text);
    // The plug-in frees it with free.
    auto* copy = static_cast<char*>(std::malloc(encoded.size() + 1));
    if (!copy) {
        return NetFail(kNetErrorOutOfMemory, 0);
    }
    // The extra byte copies the terminating zero, which the plug-in needs to find the end of the
    // text.
    std::memcpy(copy, encoded.c_str(), encoded.size() + 1);
    return reinterpret_cast<intptr_t>(copy);
}

intptr_t NetLibrary::Base64Encode(uintptr_t, intptr_t lparam) {
    auto* record = reinterpret_cast<NetBase64EncodeRecord*>(lparam);
    if (!record) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    const uint32_t error = Base64EncodeInto(*record);
    return error ? NetFail(error, 0) : 1;
}

intptr_t NetLibrary::Base64Decode(uintptr_t, intptr_t lparam) {
    auto* record = reinterpret_cast<NetBase64DecodeRecord*>(lparam);
    if (!record) {
        return NetFail(kNetErrorBadArgument, 0);
    }
    const uint32_t error = Base64DecodeInto(*record);
    return error ? NetFail(error, 0) : 1;
}

// Successful calls do not reset the code, so it means something only right after a failure and on
// the same thread.
intptr_t NetLibrary::GetLastError(uintptr_t, intptr_t) {
    return NetLastError();
}

// A gateway hook passes only a connection handle, so the library that owns it is searched for
// among the running ones.
intptr_t NetLibrary::SendForHook(NetHandle connection, NetBufferRecord* buffer) {
    NetLibrary* owner = nullptr;
    {
        std::lock_guard lock(live_mutex);
        for (NetLibrary* library : live_libraries) {
            std::lock_guard handles(library->handles_mutex_);
            if (library->handles_.count(reinterpret_cast<uintptr_t>(connection))) {
                owner = library;
                break;
            }
        }
    }
    if (!owner) {
        return NetFail(kNetErrorBadArgument, kNetFailure);
    }
    // Runs after live_mutex is released, since a send may block and would hold up Start, Stop and
    // other hooks. Send looks the handle up again, so a connection closed in between fails with
    // 87.
    return owner->Send(reinterpret_cast<uintptr_t>(connection), reinterpret_cast<intptr_t>(buffer));
}

// Has the signature of SendForHook but touches no connection: it reports 0 bytes and leaves the
// error code as it was.
intptr_t NetLibrary::SendNothing(NetHandle, NetBufferRecord*) {
    return 0;
}

// A block carries no reference to its library, so each running library's heap is asked whether it
// owns it. Holding live_mutex throughout keeps Stop from getting past its first step during the
// resize. Null with no error code set means that no heap recognised the block.
void* NetLibrary::ResizeForHook(void* block, size_t bytes) {
    std::lock_guard lock(live_mutex);
    for (NetLibrary* library : live_libraries) {
        GuardedHeap& heap = library->registry_->Heap();
        if (heap.IsGuardedBlock(block)) {
            return heap.Realloc(block, bytes);
        }
    }
    return nullptr;
}

}  // namespace torvex
