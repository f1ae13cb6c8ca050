#include "platform/desktop/web_html_view.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/page_script.h"
#include "platform/page_model.h"

namespace {

// A page's web view asks nothing of its window's size. A window that cannot be resized takes its
// content's natural size, and a view handed on from a closed pane would otherwise bring the size
// of the page it showed there.
struct TorvexPageView {
    WebKitWebView parent_instance;
};

struct TorvexPageViewClass {
    WebKitWebViewClass parent_class;
};

G_DEFINE_TYPE(TorvexPageView, torvex_page_view, WEBKIT_TYPE_WEB_VIEW)

void PageViewPreferredSize(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

void torvex_page_view_class_init(TorvexPageViewClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->get_preferred_width = PageViewPreferredSize;
    widget_class->get_preferred_height = PageViewPreferredSize;
}

void torvex_page_view_init(TorvexPageView*) {}

}  // namespace

namespace torvex::platform {
namespace {

constexpr const char* kImplKey = "torvex-html-view";
constexpr const char* kPictureScheme = "res";
constexpr const char* kNoScrollbars = "html, body { overflow: hidden !important; }";
// WebKitGTK leaves part of every web view it makes behind for good, so a view whose pane goes is
// kept for the next pane, up to this many.
constexpr std::size_t kSpareViews = 4;

std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Strings handed to the page must be UTF-8; a stray byte becomes a replacement character.
GVariant* StringVariant(const std::string& text) {
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), text.size()));
}

std::string StringProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string out = jsc_value_is_string(value) ? Take(jsc_value_to_string(value)) : "";
    g_object_unref(value);
    return out;
}

double NumberProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const double out = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
    g_object_unref(value);
    return out;
}

bool BoolProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const bool out = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    return out;
}

FormFields FieldsProperty(JSCValue* message) {
    FormFields fields;
    JSCValue* list = jsc_value_object_get_property(message, "fields");
    if (jsc_value_is_array(list)) {
        const int count = static_cast<int>(NumberProperty(list, "length"));
        for (int i = 0; i < count; ++i) {
            JSCValue* pair = jsc_value_object_get_property_at_index(list, i);
            fields.push_back({StringProperty(pair, "0"), StringProperty(pair, "1")});
            g_object_unref(pair);
        }
    }
    g_object_unref(list);
    return fields;
}

char CharOfKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return '\r';
        case GDK_KEY_BackSpace:
            return '\b';
        default:
            break;
    }
    const gunichar c = gdk_keyval_to_unicode(keyval);
    return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '\0';
}

void FailPicture(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such picture");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

struct WebHtmlView::Impl {
    explicit Impl(const Resources& pictures_in) : pictures(pictures_in) {}

    void TakeView();
    void GiveViewBack();
    void LoadHtml(const std::string& html);
    void CallScript(const char* body, GVariantDict* arguments);
    void PushRejected(FieldId field, const std::string& chars);
    // focus: a field of the page has taken the keyboard, and the view takes it with it.
    void OnPageReady(bool focus);
    void ScrollToPendingAnchor();
    void ReportLayout();
    ScreenPoint ToScreen(double x, double y) const;

    static WebKitWebContext* PageContext();
    static WebKitWebView* ProcessAnchor();
    static WebKitWebView* MakeView();
    static std::vector<WebKitWebView*>& SpareViews();
    static void ServePicture(WebKitURISchemeRequest* request, gpointer);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data);
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
    static void OnViewDestroyed(GtkWidget*, gpointer data);
    static void OnViewAllocated(GtkWidget*, GdkRectangle*, gpointer data);

    const Resources& pictures;
    // The view, borrowed from the spares or made, and its content manager, which it holds.
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr;
    // Set when a window that went took the view with it: it is then no use to the next pane.
    bool view_destroyed = false;
    // Holds the view, with the windows placed over the page above it.
    GtkWidget* overlay = nullptr;
    Listener* listener = nullptr;

    // The page shown: its model answers for the page until the page's script reports it ready.
    PageModel page;
    std::string page_uri;
    bool ready = false;
    std::map<FieldId, std::string> rejected;
    std::string pending_anchor;

    // Where the page's controls lie, as the page last reported them, for a test that asked.
    std::function<void(const std::string&)> layout_report;
    std::string page_layout;
};

void WebHtmlView::Impl::ServePicture(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* impl =
        view != nullptr ? static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey)) : nullptr;
    const std::string name =
        Take(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
    const auto bytes =
        impl != nullptr && !name.empty() ? impl->pictures.Find("RCDATA", name) : std::nullopt;
    if (!bytes) {
        FailPicture(request);
        return;
    }
    const std::string type =
        Take(g_content_type_guess(name.c_str(), bytes->data(), bytes->size(), nullptr));
    const std::string mime = Take(g_content_type_get_mime_type(type.c_str()));
    GBytes* copy = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(copy);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                     mime.empty() ? nullptr : mime.c_str());
    g_object_unref(stream);
    g_bytes_unref(copy);
}

// Only the view's own page loads; every other navigation (a link the script missed, a form, a
// frame, a refresh) is refused, so nothing but the listener's code acts on the page.
gboolean WebHtmlView::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && impl->page_uri == uri) {
            return FALSE;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean WebHtmlView::Impl::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener == nullptr ||
        (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) != 0) {
        return FALSE;
    }
    const char ch = CharOfKey(event->keyval);
    // Enter comes back from the page's script, behind the keys typed before it.
    if (ch == '\r') {
        return FALSE;
    }
    return ch != '\0' && impl->listener->OnCharKey(ch) ? TRUE : FALSE;
}

void WebHtmlView::Impl::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    // What a page shown before says, in this pane or in the one that had the view, is not heard.
    if (!jsc_value_is_object(message) || StringProperty(message, "page") != impl->page_uri) {
        return;
    }
    const std::string type = StringProperty(message, "type");
    if (type == "ready") {
        impl->OnPageReady(BoolProperty(message, "focus"));
        return;
    }
    if (type == "layout") {
        impl->page_layout = StringProperty(message, "text");
        impl->ReportLayout();
        return;
    }
    if (impl->listener == nullptr) {
        return;
    }
    // The listener may destroy this view: nothing of it is touched after the report.
    if (type == "link" || type == "menu") {
        const std::string href = StringProperty(message, "href");
        const ScreenPoint where =
            impl->ToScreen(NumberProperty(message, "x"), NumberProperty(message, "y"));
        if (type == "link") {
            impl->listener->OnLinkClicked(href, where);
        } else {
            impl->listener->OnLinkMenu(href, where);
        }
    } else if (type == "submit") {
        impl->listener->OnFormSubmitted(FieldsProperty(message));
    } else if (type == "enter") {
        // A listener that leaves the key alone has done nothing, to this view either.
        if (!impl->listener->OnCharKey('\r')) {
            impl->CallScript("torvexView.enter();", g_variant_dict_new(nullptr));
        }
    }
}

void WebHtmlView::Impl::LoadHtml(const std::string& html) {
    page = PageModel::Parse(html);
    // Numbered across all views, as a view passes from pane to pane.
    static uint64_t pages_loaded = 0;
    page_uri = "file:///torvex-page-" + std::to_string(++pages_loaded) + ".htm";
    ready = false;
    rejected.clear();
    pending_anchor.clear();
    page_layout.clear();
    // A file: address lets the page show pictures from the program's folder by their paths.
    webkit_web_view_load_html(view, html.c_str(), page_uri.c_str());
}

void WebHtmlView::Impl::CallScript(const char* body, GVariantDict* arguments) {
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(arguments),
                                                   kPageScriptWorld, nullptr, nullptr, nullptr,
                                                   nullptr);
    g_variant_dict_unref(arguments);
}

void WebHtmlView::Impl::PushRejected(FieldId field, const std::string& chars) {
    const std::optional<FieldAddress> address = page.AddressOf(field);
    if (!address) {
        return;
    }
    GVariantDict* arguments = g_variant_dict_new(nullptr);
    g_variant_dict_insert_value(arguments, "form", StringVariant(address->form));
    g_variant_dict_insert_value(arguments, "field", StringVariant(address->field));
    g_variant_dict_insert_value(arguments, "nth", g_variant_new_int32(address->nth));
    g_variant_dict_insert_value(arguments, "chars", StringVariant(chars));
    CallScript("torvexView.setRejected(form, field, nth, chars);", arguments);
}

void WebHtmlView::Impl::OnPageReady(bool focus) {
    ready = true;
    if (focus) {
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    for (const auto& [field, chars] : rejected) {
        PushRejected(field, chars);
    }
    ScrollToPendingAnchor();
    if (layout_report) {
        CallScript("torvexView.reportLayout();", g_variant_dict_new(nullptr));
    }
}

// The page's own lines under the view's place in its top-level window, which moves the page's
// controls without the page knowing.
void WebHtmlView::Impl::ReportLayout() {
    if (!layout_report || page_layout.empty()) {
        return;
    }
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = gtk_widget_get_window(top);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    const unsigned long xid =
        window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
    layout_report("view\t" + std::to_string(xid) + "\t" + std::to_string(x) + "\t" +
                  std::to_string(y) + "\t" +
                  std::to_string(gtk_widget_get_allocated_width(widget)) + "\t" +
                  std::to_string(gtk_widget_get_allocated_height(widget)) + "\n" + page_layout);
}

void WebHtmlView::Impl::ScrollToPendingAnchor() {
    if (pending_anchor.empty()) {
        return;
    }
    GVariantDict* arguments = g_variant_dict_new(nullptr);
    g_variant_dict_insert_value(arguments, "name", StringVariant(pending_anchor));
    CallScript("torvexView.gotoAnchor(name);", arguments);
    pending_anchor.clear();
}

ScreenPoint WebHtmlView::Impl::ToScreen(double x, double y) const {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int top_x = static_cast<int>(std::lround(x));
    int top_y = static_cast<int>(std::lround(y));
    gtk_widget_translate_coordinates(widget, top, top_x, top_y, &top_x, &top_y);
    int origin_x = 0;
    int origin_y = 0;
    if (GdkWindow* window = gtk_widget_get_window(top)) {
        gdk_window_get_origin(window, &origin_x, &origin_y);
    }
    return {origin_x + top_x, origin_y + top_y};
}

// One context for all views: it keeps nothing on disk (the pages are the program's own), caches
// as little as a viewer of local documents needs, and serves the pictures, finding the asking
// view's resources through the view.
WebKitWebContext* WebHtmlView::Impl::PageContext() {
    static WebKitWebContext* const context = [] {
        WebKitWebContext* made = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(made, kPictureScheme, &Impl::ServePicture, nullptr,
                                               nullptr);
        return made;
    }();
    return context;
}

// Every view is made related to this one, so all the program's pages share one web process
// instead of one each. It is never shown, loads nothing and lives as long as the program, so the
// process outlives any single pane.
WebKitWebView* WebHtmlView::Impl::ProcessAnchor() {
    static WebKitWebView* const anchor = [] {
        auto* made = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", PageContext(), nullptr));
        g_object_ref_sink(made);
        return made;
    }();
    return anchor;
}

// The view's content manager goes with it: the page script and its message handler are set once,
// and only the style sheets change.
WebKitWebView* WebHtmlView::Impl::MakeView() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, kPageScriptChannel, kPageScriptWorld);
    const std::string script(PageScript());
    WebKitUserScript* user_script = webkit_user_script_new_for_world(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The related view brings the context with it.
    auto* made =
        WEBKIT_WEB_VIEW(g_object_new(torvex_page_view_get_type(), "related-view", ProcessAnchor(),
                                     "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_ref_sink(made);
    WebKitSettings* settings = webkit_web_view_get_settings(made);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    gtk_widget_show(GTK_WIDGET(made));
    return made;
}

std::vector<WebKitWebView*>& WebHtmlView::Impl::SpareViews() {
    static std::vector<WebKitWebView*> spares;
    return spares;
}

void WebHtmlView::Impl::TakeView() {
    std::vector<WebKitWebView*>& spares = SpareViews();
    if (spares.empty()) {
        view = MakeView();
    } else {
        view = spares.back();
        spares.pop_back();
    }
    content = webkit_web_view_get_user_content_manager(view);
    g_object_set_data(G_OBJECT(view), kImplKey, this);
    const std::string signal = std::string("script-message-received::") + kPageScriptChannel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&Impl::OnScriptMessage), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::OnDecidePolicy), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&Impl::OnKeyPress), this);
    g_signal_connect(view, "destroy", G_CALLBACK(&Impl::OnViewDestroyed), this);
    g_signal_connect(view, "size-allocate", G_CALLBACK(&Impl::OnViewAllocated), this);
}

void WebHtmlView::Impl::OnViewDestroyed(GtkWidget*, gpointer data) {
    static_cast<Impl*>(data)->view_destroyed = true;
}

void WebHtmlView::Impl::OnViewAllocated(GtkWidget*, GdkRectangle*, gpointer data) {
    static_cast<Impl*>(data)->ReportLayout();
}

// The view leaves its pane with nothing of this one: the page goes (its history can no longer be
// reached, as only the page shown may load), and so do the style sheets and the zoom.
void WebHtmlView::Impl::GiveViewBack() {
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(content, this);
    g_object_set_data(G_OBJECT(view), kImplKey, nullptr);
    if (gtk_widget_get_parent(GTK_WIDGET(view)) == overlay) {
        gtk_container_remove(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    }
    std::vector<WebKitWebView*>& spares = SpareViews();
    if (view_destroyed || spares.size() >= kSpareViews) {
        g_object_unref(view);
        return;
    }
    webkit_user_content_manager_remove_all_style_sheets(content);
    webkit_web_view_set_zoom_level(view, 1.0);
    webkit_web_view_load_html(view, std::string(kBlankPage).c_str(), "about:blank");
    spares.push_back(view);
}

WebHtmlView::WebHtmlView(const Resources& pictures) : impl_(std::make_unique<Impl>(pictures)) {
    impl_->TakeView();
    impl_->overlay = gtk_overlay_new();
    g_object_ref_sink(impl_->overlay);
    gtk_container_add(GTK_CONTAINER(impl_->overlay), GTK_WIDGET(impl_->view));
    gtk_widget_show(impl_->overlay);
    impl_->LoadHtml(std::string(kBlankPage));
}

WebHtmlView::~WebHtmlView() {
    impl_->GiveViewBack();
    gtk_widget_destroy(impl_->overlay);
    g_object_unref(impl_->overlay);
}

void WebHtmlView::Show(bool shown) {
    gtk_widget_set_visible(impl_->overlay, shown ? TRUE : FALSE);
}

bool WebHtmlView::IsShown() const {
    return gtk_widget_get_visible(impl_->overlay) != FALSE;
}

void* WebHtmlView::ToolkitWidget() {
    return impl_->overlay;
}

void WebHtmlView::PlaceOver(ChildWindow& child, const Rect& rect) {
    auto* widget = static_cast<GtkWidget*>(child.ToolkitWidget());
    if (widget == nullptr || rect.IsEmpty()) {
        return;
    }
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent != impl_->overlay) {
        if (parent != nullptr) {
            gtk_container_remove(GTK_CONTAINER(parent), widget);
        }
        gtk_overlay_add_overlay(GTK_OVERLAY(impl_->overlay), widget);
        // The page under it keeps its clicks.
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(impl_->overlay), widget, TRUE);
    }
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_margin_start(widget, rect.left);
    gtk_widget_set_margin_top(widget, rect.top);
    gtk_widget_set_size_request(widget, rect.Width(), rect.Height());
}

void WebHtmlView::SetListener(Listener* listener) {
    impl_->listener = listener;
}

void WebHtmlView::LoadHtml(const std::string& html) {
    impl_->LoadHtml(html);
}

void WebHtmlView::SetScrollbars(bool on) {
    webkit_user_content_manager_remove_all_style_sheets(impl_->content);
    if (on) {
        return;
    }
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kNoScrollbars, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(impl_->content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// Before the page is ready its fields still hold what the page text gave them, so the model
// answers at once.
void WebHtmlView::SubmitForm(const std::string& form_name) {
    if (!impl_->ready) {
        const PageForm* form = impl_->page.FindForm(form_name);
        if (form != nullptr && impl_->listener != nullptr) {
            impl_->listener->OnFormSubmitted(Submission(*form, form->DefaultButton()));
        }
        return;
    }
    GVariantDict* arguments = g_variant_dict_new(nullptr);
    g_variant_dict_insert_value(arguments, "name", StringVariant(form_name));
    impl_->CallScript("torvexView.submit(name);", arguments);
}

void WebHtmlView::GotoAnchor(const std::string& anchor) {
    impl_->pending_anchor = anchor;
    if (impl_->ready) {
        impl_->ScrollToPendingAnchor();
    }
}

void WebHtmlView::ReportLayout(std::function<void(const std::string&)> report) {
    impl_->layout_report = std::move(report);
    if (impl_->ready && impl_->layout_report) {
        impl_->CallScript("torvexView.reportLayout();", g_variant_dict_new(nullptr));
    }
}

bool WebHtmlView::PageReady() const {
    return impl_->ready;
}

FieldId WebHtmlView::FindField(const std::string& form_name, const std::string& field_name) const {
    return impl_->page.FindField(form_name, field_name);
}

void WebHtmlView::SetRejectedChars(FieldId field, const std::string& rejected) {
    if (impl_->page.Field(field) == nullptr) {
        return;
    }
    impl_->rejected[field] = rejected;
    if (impl_->ready) {
        impl_->PushRejected(field, rejected);
    }
}

}  // namespace torvex::platform
