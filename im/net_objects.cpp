/*
 * Copies plug-in records into objects that own their texts and back again, and counts the users of
 * a connection's locks. Settings go from a record through UserSettings::From into a NetUser, where
 * one mutex guards them together with the sticky headers; they come out as a copy or as a record
 * whose texts point into the stored settings. A connection's two locks share one counter, so that
 * a thread can wait until neither is held or wanted.
 */
#include "im/net_objects.h"

#include <utility>

namespace torvex {
namespace {

std::string Text(const char* text) {
    // Building a std::string from a null pointer is undefined, so null becomes the empty text
    // here.
    return text ? std::string(text) : std::string();
}

// A text of the user's own, or null for none.
const char* Own(const std::string& text) {
    // Empty and null are one case from here on: a record that came in with "" goes out with
    // nullptr.
    return text.empty() ? nullptr : text.c_str();
}

// The settings' fields, each as the record and as the user keeps it.
constexpr std::pair<int32_t NetUserSettings::*, int32_t UserSettings::*> kNumbers[] = {
    {&NetUserSettings::use_proxy, &UserSettings::use_proxy},
    {&NetUserSettings::proxy_type, &UserSettings::proxy_type},
    {&NetUserSettings::proxy_port, &UserSettings::proxy_port},
    {&NetUserSettings::use_proxy_auth, &UserSettings::use_proxy_auth},
    {&NetUserSettings::use_proxy_auth_ntlm, &UserSettings::use_proxy_auth_ntlm},
    {&NetUserSettings::dns_through_proxy, &UserSettings::dns_through_proxy},
    {&NetUserSettings::specify_incoming_ports, &UserSettings::specify_incoming_ports},
    {&NetUserSettings::specify_outgoing_ports, &UserSettings::specify_outgoing_ports},
};
// From and Fill walk both tables, so a field missing from them keeps its default in From and stays
// unwritten in Fill, without a compile error.
constexpr std::pair<const char * NetUserSettings::*, std::string UserSettings::*> kTexts[] = {
    {&NetUserSettings::proxy_server, &UserSettings::proxy_server},
    {&NetUserSettings::proxy_auth_user, &UserSettings::proxy_auth_user},
    {&NetUserSettings::proxy_auth_password, &UserSettings::proxy_auth_password},
    {&NetUserSettings::incoming_ports, &UserSettings::incoming_ports},
    {&NetUserSettings::outgoing_ports, &UserSettings::outgoing_ports},
};

}  // namespace

UserSettings UserSettings::From(const NetUserSettings& record) {
    UserSettings settings;
    for (const auto& [field, own] : kNumbers) {
        settings.*own = record.*field;
    }
    for (const auto& [field, own] : kTexts) {
        settings.*own = Text(record.*field);
    }
    return settings;
}

void UserSettings::Fill(NetUserSettings& record) const {
    record.size = sizeof(NetUserSettings);
    for (const auto& [field, own] : kNumbers) {
        record.*field = this->*own;
    }
    for (const auto& [field, own] : kTexts) {
        record.*field = Own(this->*own);
    }
}

NetUser::NetUser(const NetUserRegistration& registration)
    : NetObject(kNetUserTag),
      settings_module(Text(registration.settings_module)),
      descriptive_name(Text(registration.descriptive_name)),
      flags(registration.flags),
      gateway_hello_url(Text(registration.gateway_hello_url)),
      gateway_user_agent(Text(registration.gateway_user_agent)),
      gateway_init(registration.gateway_init),
      gateway_begin(registration.gateway_begin),
      gateway_wrap_send(registration.gateway_wrap_send),
      gateway_unwrap_recv(registration.gateway_unwrap_recv),
      reserved(registration.reserved) {}

UserSettings NetUser::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void NetUser::SetSettings(UserSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

void NetUser::FillSettings(NetUserSettings& record) const {
    // The lock covers the filling only; the pointers in the record hold until SetSettings replaces
    // the texts.
    std::lock_guard lock(mutex_);
    settings_.Fill(record);
}

std::string NetUser::StickyHeaders() const {
    std::lock_guard lock(mutex_);
    return sticky_headers_;
}

void NetUser::SetStickyHeaders(std::string headers) {
    std::lock_guard lock(mutex_);
    sticky_headers_ = std::move(headers);
}

ConnectionLocks::Guard::Guard(ConnectionLocks& locks, Which which)
    : locks_(locks), mutex_(which == Which::kSend ? locks.send_ : locks.receive_) {
    {
        // Counting comes before the wait for the mutex, so WaitIdle sees waiting threads too.
        std::lock_guard lock(locks_.state_);
        ++locks_.busy_;
    }
    // state_ must be free during this wait: otherwise a thread that owns send_ and asks for
    // receive_ would block on state_ and never release send_.
    mutex_.lock();
}

ConnectionLocks::Guard::~Guard() {
    mutex_.unlock();
    {
        std::lock_guard lock(locks_.state_);
        // Guards are counted, not threads: two nested guards in one thread and a waiter in another
        // make 3.
        if (--locks_.busy_ > 0) {
            return;
        }
    }
    locks_.idle_.notify_all();
}

void ConnectionLocks::WaitIdle() {
    std::unique_lock lock(state_);
    // A caller with a live guard of its own would wait forever, since that guard keeps busy_ above
    // 0.
    idle_.wait(lock, [this] { return busy_ == 0; });
}

NetBind::~NetBind() {
    // Destroying a joinable std::thread ends the process. A detached thread may outlive this
    // object, so it must not use the NetBind itself.
    if (accept_thread.joinable()) {
        accept_thread.detach();
    }
}

}  // namespace torvex
