#include "platform/desktop/logind_power_notifier.h"

#include <gio/gio.h>

#include "platform/log.h"

namespace torvex::platform {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSleepSignal = "PrepareForSleep";

GDBusConnection* ConnectToBus(const std::string& address, GError** error) {
    if (address.empty()) {
        return g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
    }
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, error);
}

}  // namespace

struct LogindPowerNotifier::Impl {
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data);

    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    Listener* listener = nullptr;
};

// The same signal with false says the computer woke up again, which needs nothing.
void LogindPowerNotifier::Impl::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
        return;
    }
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    auto* impl = static_cast<Impl*>(data);
    if (sleeping && impl->listener != nullptr) {
        impl->listener->OnSuspend();
    }
}

LogindPowerNotifier::LogindPowerNotifier(const std::string& bus_address)
    : impl_(std::make_unique<Impl>()) {
    GError* error = nullptr;
    impl_->connection = ConnectToBus(bus_address, &error);
    if (impl_->connection == nullptr) {
        LogLine(std::string("no suspend notices: ") + (error != nullptr ? error->message : ""));
        g_clear_error(&error);
        return;
    }
    impl_->subscription = g_dbus_connection_signal_subscribe(
        impl_->connection, kLogindName, kManagerInterface, kSleepSignal, kLogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnSignal, impl_.get(), nullptr);
}

LogindPowerNotifier::~LogindPowerNotifier() {
    if (impl_->connection == nullptr) {
        return;
    }
    g_dbus_connection_signal_unsubscribe(impl_->connection, impl_->subscription);
    g_object_unref(impl_->connection);
}

void LogindPowerNotifier::SetListener(Listener* listener) {
    impl_->listener = listener;
}

bool LogindPowerNotifier::IsListening() const {
    return impl_->subscription != 0;
}

}  // namespace torvex::platform
