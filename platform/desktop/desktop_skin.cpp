#include "platform/desktop/desktop_skin.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/log.h"

namespace torvex::platform {

DesktopSkin::~DesktopSkin() {
    Shutdown();
}

void DesktopSkin::Init(std::string_view application_name) {
    // The desktop shows this name where a window has no title of its own.
    g_set_application_name(std::string(application_name).c_str());
}

bool DesktopSkin::LoadSkin(std::string_view name) {
    GdkScreen* screen = gdk_screen_get_default();
    auto sheet = resources_.Find("SKIN", name);
    if (screen == nullptr || !sheet) {
        return false;
    }

    GtkCssProvider* provider = gtk_css_provider_new();
    GError* error = nullptr;
    const auto* text = reinterpret_cast<const gchar*>(sheet->data());
    if (!gtk_css_provider_load_from_data(provider, text, static_cast<gssize>(sheet->size()),
                                         &error)) {
        LogLine("the skin " + std::string(name) +
                " cannot be used: " + (error != nullptr ? error->message : "unknown error"));
        g_clear_error(&error);
        g_object_unref(provider);
        return false;
    }
    Shutdown();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    provider_ = provider;
    return true;
}

void DesktopSkin::Shutdown() {
    if (provider_ == nullptr) {
        return;
    }
    auto* provider = static_cast<GtkCssProvider*>(provider_);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider));
    }
    g_object_unref(provider);
    provider_ = nullptr;
}

}  // namespace torvex::platform
