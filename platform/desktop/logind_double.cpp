#include "platform/desktop/logind_double.h"

#include <gio/gio.h>

namespace torvex::platform {
namespace {

constexpr guint32 kNameDoNotQueue = 4;
constexpr guint32 kNamePrimaryOwner = 1;

}  // namespace

struct LogindDouble::Impl {
    GDBusConnection* connection = nullptr;
};

LogindDouble::LogindDouble() : impl_(std::make_unique<Impl>()) {}

LogindDouble::~LogindDouble() {
    if (impl_->connection != nullptr) {
        g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
        g_object_unref(impl_->connection);
    }
}

bool LogindDouble::Connect(const std::string& bus_address, bool take_name) {
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    impl_->connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr,
                                                               nullptr, nullptr);
    if (impl_->connection == nullptr) {
        return false;
    }
    if (!take_name) {
        return true;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", kNameDoNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == kNamePrimaryOwner;
}

bool LogindDouble::AnnounceSleep(bool sleeping) {
    if (impl_->connection == nullptr) {
        return false;
    }
    const gboolean sent = g_dbus_connection_emit_signal(
        impl_->connection, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "PrepareForSleep", g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr);
    return sent && g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
}

}  // namespace torvex::platform
