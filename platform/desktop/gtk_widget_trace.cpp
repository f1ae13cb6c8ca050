#include "platform/desktop/gtk_widget_trace.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace torvex::platform {

namespace {

std::function<void(const std::string&, const std::string&)>& TraceReport() {
    static std::function<void(const std::string&, const std::string&)> report;
    return report;
}

// The top-level windows laid out anew since the last reports, each held until reported.
std::vector<GtkWidget*>& TracePending() {
    static std::vector<GtkWidget*> pending;
    return pending;
}

unsigned long TracedWindowId(GtkWidget* top) {
    GdkWindow* window = gtk_widget_get_window(top);
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

// A value on one line of the report.
std::string TraceLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return line;
}

// The text a widget shows: a label's own, or the first label's inside a button or menu entry.
const char* TracedText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_text(GTK_LABEL(widget));
    }
    if (!GTK_IS_BUTTON(widget) && !GTK_IS_MENU_ITEM(widget)) {
        return nullptr;
    }
    const char* found = nullptr;
    std::vector<GtkWidget*> inside{widget};
    while (!inside.empty() && found == nullptr) {
        GtkWidget* next = inside.back();
        inside.pop_back();
        if (next != widget && GTK_IS_LABEL(next)) {
            found = gtk_label_get_text(GTK_LABEL(next));
        } else if (GTK_IS_CONTAINER(next)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(next));
            for (GList* child = g_list_last(children); child != nullptr; child = child->prev) {
                inside.push_back(GTK_WIDGET(child->data));
            }
            g_list_free(children);
        }
    }
    return found;
}

// The kind of a widget as the toolkit names its class, without the toolkit's prefix, in lower
// case: "button", "menuitem", "textview".
std::string TracedKind(GtkWidget* widget) {
    std::string kind = G_OBJECT_TYPE_NAME(widget);
    if (kind.starts_with("Gtk")) {
        kind.erase(0, 3);
    }
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kind;
}

bool TracedTakesText(GtkWidget* widget) {
    return (GTK_IS_ENTRY(widget) && gtk_editable_get_editable(GTK_EDITABLE(widget))) ||
           (GTK_IS_TEXT_VIEW(widget) && gtk_text_view_get_editable(GTK_TEXT_VIEW(widget)));
}

// The widget's line, or nothing for one that nothing names and takes nothing.
std::string TracedWidgetLine(GtkWidget* widget, GtkWidget* top) {
    std::string attributes;
    if (const char* text = TracedText(widget); text != nullptr && *text != '\0') {
        attributes += "\tlabel=" + TraceLine(text);
    }
    if (const char* name = gtk_widget_get_name(widget);
        name != nullptr && std::string(name) != G_OBJECT_TYPE_NAME(widget)) {
        attributes += "\tname=" + TraceLine(name);
    }
    if (char* tooltip = gtk_widget_get_tooltip_text(widget)) {
        attributes += "\ttooltip=" + TraceLine(tooltip);
        g_free(tooltip);
    }
    if (TracedTakesText(widget)) {
        attributes += "\teditable=1";
    }
    if (attributes.empty() && !GTK_IS_DRAWING_AREA(widget)) {
        return {};
    }
    if (!gtk_widget_is_sensitive(widget)) {
        attributes += "\tsensitive=0";
    }
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    return TracedKind(widget) + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t" +
           std::to_string(gtk_widget_get_allocated_width(widget)) + "\t" +
           std::to_string(gtk_widget_get_allocated_height(widget)) + attributes + "\n";
}

struct TraceWalk {
    GtkWidget* top;
    std::string layout;
};

void AddTracedLines(GtkWidget* widget, gpointer data) {
    TraceWalk& walk = *static_cast<TraceWalk*>(data);
    if (!gtk_widget_get_mapped(widget) || gtk_widget_get_allocated_width(widget) <= 0 ||
        gtk_widget_get_allocated_height(widget) <= 0) {
        return;
    }
    if (widget != walk.top) {
        walk.layout += TracedWidgetLine(widget, walk.top);
    }
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), &AddTracedLines, &walk);
    }
}

void ReportTracedWindow(GtkWidget* top) {
    const unsigned long id = TracedWindowId(top);
    if (id == 0) {
        return;
    }
    TraceWalk walk{top, {}};
    if (gtk_widget_get_mapped(top)) {
        walk.layout = "view\t" + std::to_string(id) + "\t0\t0\t" +
                      std::to_string(gtk_widget_get_allocated_width(top)) + "\t" +
                      std::to_string(gtk_widget_get_allocated_height(top)) + "\n";
        AddTracedLines(top, &walk);
    }
    TraceReport()(std::to_string(id), walk.layout);
}

gboolean ReportTracedWindows(gpointer /*data*/) {
    std::vector<GtkWidget*> pending = std::move(TracePending());
    TracePending().clear();
    for (GtkWidget* top : pending) {
        if (gtk_widget_get_realized(top)) {
            ReportTracedWindow(top);
        }
        g_object_unref(top);
    }
    return G_SOURCE_REMOVE;
}

// A widget laid out, shown, hidden or grayed: its window is reported once the toolkit is idle, or
// at once when the window itself is hidden, while it still has its X id.
gboolean OnTracedWidgetChanged(GSignalInvocationHint* hint, guint count, const GValue* values,
                               gpointer /*data*/) {
    if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0]) ||
        !GTK_IS_WIDGET(g_value_get_object(&values[0]))) {
        return TRUE;
    }
    GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (!gtk_widget_is_toplevel(top)) {
        return TRUE;
    }
    if (top == widget && hint->signal_id == g_signal_lookup("unmap", GTK_TYPE_WIDGET)) {
        if (const unsigned long id = TracedWindowId(top); id != 0) {
            TraceReport()(std::to_string(id), {});
        }
        return TRUE;
    }
    std::vector<GtkWidget*>& pending = TracePending();
    if (std::find(pending.begin(), pending.end(), top) == pending.end()) {
        if (pending.empty()) {
            g_idle_add(&ReportTracedWindows, nullptr);
        }
        pending.push_back(GTK_WIDGET(g_object_ref(top)));
    }
    return TRUE;
}

// A widget grayed or made usable again, which changes no layout.
gboolean OnTracedStateChanged(GSignalInvocationHint* hint, guint count, const GValue* values,
                              gpointer data) {
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[0]) ||
        !GTK_IS_WIDGET(g_value_get_object(&values[0]))) {
        return TRUE;
    }
    GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    const unsigned int before = g_value_get_flags(&values[1]);
    const unsigned int now = gtk_widget_get_state_flags(widget);
    if (((before ^ now) & GTK_STATE_FLAG_INSENSITIVE) == 0) {
        return TRUE;
    }
    return OnTracedWidgetChanged(hint, 1, values, data);
}

}  // namespace

void TraceWidgetLayouts(
    std::function<void(const std::string& window, const std::string& layout)> report) {
    TraceReport() = std::move(report);
}

void StartWidgetTrace() {
    if (!TraceReport()) {
        return;
    }
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    for (const char* signal : {"size-allocate", "map", "unmap"}) {
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0,
                                   &OnTracedWidgetChanged, nullptr, nullptr);
    }
    g_signal_add_emission_hook(g_signal_lookup("state-flags-changed", GTK_TYPE_WIDGET), 0,
                               &OnTracedStateChanged, nullptr, nullptr);
}

}  // namespace torvex::platform
