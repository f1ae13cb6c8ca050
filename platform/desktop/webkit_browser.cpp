/*
 * Shows web pages in a WebKitGTK view that other windows embed as a plain widget. The constructor
 * makes the view and ties its signals to the Impl, whose address they carry as data. Navigate only
 * starts a load; the load signal reports its progress later from the GTK main loop, so that loop
 * must run before PageLoaded can turn true.
 */
#include "platform/desktop/webkit_browser.h"

#include <webkit2/webkit2.h>

namespace torvex::platform {

struct WebKitBrowser::Impl {
    static WebKitWebContext* BrowserContext();
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    WebKitWebView* view = nullptr;
    std::string address;
    bool loaded = false;
};

// One context for every browser window, kept apart from the one of the program's own pages so
// that no page from the web shares their process, their scheme handlers or their script channel.
// It keeps no cookies or caches on disk.
WebKitWebContext* WebKitBrowser::Impl::BrowserContext() {
    static WebKitWebContext* const context = [] {
        WebKitWebContext* made = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_WEB_BROWSER);
        return made;
    }();
    return context;
}

// The right button's menu is swallowed: it would offer to open pages outside the window.
gboolean WebKitBrowser::Impl::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                            WebKitHitTestResult*, gpointer) {
    return TRUE;
}

void WebKitBrowser::Impl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // A load the page starts itself, such as a followed link, clears the flag too.
        impl->loaded = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        impl->loaded = true;
    }
}

WebKitBrowser::WebKitBrowser() : impl_(std::make_unique<Impl>()) {
    impl_->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Impl::BrowserContext(), nullptr));
    // A new widget's reference is floating. Sinking it makes it ours, so the view outlives removal
    // from a container until the destructor lets go.
    g_object_ref_sink(impl_->view);
    WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(impl_->view, "context-menu", G_CALLBACK(&Impl::OnContextMenu), impl_.get());
    g_signal_connect(impl_->view, "load-changed", G_CALLBACK(&Impl::OnLoadChanged), impl_.get());
    gtk_widget_show(GTK_WIDGET(impl_->view));
}

WebKitBrowser::~WebKitBrowser() {
    // The handlers hold a bare pointer to the Impl, so they go first: destroying the view, or
    // another holder keeping it alive, must not lead a signal to a freed Impl.
    g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
    gtk_widget_destroy(GTK_WIDGET(impl_->view));
    g_object_unref(impl_->view);
}

void WebKitBrowser::Show(bool shown) {
    gtk_widget_set_visible(GTK_WIDGET(impl_->view), shown ? TRUE : FALSE);
}

bool WebKitBrowser::IsShown() const {
    return gtk_widget_get_visible(GTK_WIDGET(impl_->view)) != FALSE;
}

void* WebKitBrowser::ToolkitWidget() {
    return impl_->view;
}

void WebKitBrowser::Navigate(const std::string& address) {
    if (address.empty()) {
        return;
    }
    impl_->address = address;
    // Cleared here as well as in the signal, so that PageLoaded does not answer for the previous
    // page in between.
    impl_->loaded = false;
    webkit_web_view_load_uri(impl_->view, address.c_str());
}

// The address last given to Navigate; links followed inside the page do not change it.
std::string WebKitBrowser::Address() const {
    return impl_->address;
}

bool WebKitBrowser::PageLoaded() const {
    return impl_->loaded;
}

std::string WebKitBrowser::Title() const {
    // The view owns this text and it may be null, hence the copy.
    const gchar* title = webkit_web_view_get_title(impl_->view);
    return title != nullptr ? title : "";
}

}  // namespace torvex::platform
