#include "platform/desktop/gtk_form_dialog.h"

#include <gtk/gtk.h>

#include <map>
#include <optional>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

std::string Valid(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string copy = valid;
    g_free(valid);
    return copy;
}

GtkTreeView* ListView(GtkWidget* scrolled) {
    return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scrolled)));
}

GtkListStore* ListStore(GtkWidget* scrolled) {
    return GTK_LIST_STORE(gtk_tree_view_get_model(ListView(scrolled)));
}

}  // namespace

struct GtkFormDialog::Impl {
    GtkWidget* Control(int id) const {
        auto found = controls.find(id);
        return found != controls.end() ? found->second : nullptr;
    }
    GtkWidget* MakeControl(const FormControl& control);

    static void OnClicked(GtkButton* button, gpointer data);
    static void OnSelectionChanged(GtkTreeSelection* selection, gpointer data);
    static void OnRowActivated(GtkTreeView* view, GtkTreePath*, GtkTreeViewColumn*, gpointer data);

    GtkWidget* dialog = nullptr;
    std::map<int, GtkWidget*> controls;  // a list's is its scrolled window
    FormDialog::Listener* listener = nullptr;
    bool running = false;
    std::optional<int> ended;
    int selecting = 0;  // the program's own selection changes
};

GtkWidget* GtkFormDialog::Impl::MakeControl(const FormControl& control) {
    const std::string text = Valid(control.text);
    switch (control.kind) {
        case FormControl::Kind::kLabel: {
            GtkWidget* label = gtk_label_new(text.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
            return label;
        }
        case FormControl::Kind::kEdit: {
            GtkWidget* entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
            gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
            return entry;
        }
        case FormControl::Kind::kList: {
            GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
            GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
            g_object_unref(store);
            gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
            gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                                        gtk_tree_view_column_new_with_attributes(
                                            "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
            g_object_set_data(G_OBJECT(view), "id", GINT_TO_POINTER(control.id));
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed",
                             G_CALLBACK(&Impl::OnSelectionChanged), this);
            g_signal_connect(view, "row-activated", G_CALLBACK(&Impl::OnRowActivated), this);
            GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                           GTK_POLICY_AUTOMATIC);
            gtk_container_add(GTK_CONTAINER(scrolled), view);
            return scrolled;
        }
        case FormControl::Kind::kButton: {
            GtkWidget* button = gtk_button_new_with_label(text.c_str());
            g_object_set_data(G_OBJECT(button), "id", GINT_TO_POINTER(control.id));
            g_signal_connect(button, "clicked", G_CALLBACK(&Impl::OnClicked), this);
            if (control.default_button) {
                gtk_widget_set_can_default(button, TRUE);
            }
            return button;
        }
    }
    return nullptr;
}

void GtkFormDialog::Impl::OnClicked(GtkButton* button, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->listener->OnButton(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "id")));
}

void GtkFormDialog::Impl::OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GtkTreeView* view = gtk_tree_selection_get_tree_view(selection);
    if (impl->selecting == 0 && gtk_tree_selection_count_selected_rows(selection) > 0) {
        impl->listener->OnListSelect(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "id")));
    }
}

void GtkFormDialog::Impl::OnRowActivated(GtkTreeView* view, GtkTreePath*, GtkTreeViewColumn*,
                                         gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->listener->OnListActivate(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "id")));
}

GtkFormDialog::GtkFormDialog() : impl_(std::make_unique<Impl>()) {}

GtkFormDialog::~GtkFormDialog() {
    if (impl_->dialog != nullptr) {
        gtk_widget_destroy(impl_->dialog);
    }
}

int GtkFormDialog::RunModal(ChildWindow* owner, const std::string& title, int width, int height,
                            const std::vector<FormControl>& controls, Listener& listener) {
    impl_->listener = &listener;
    impl_->ended.reset();
    impl_->dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(impl_->dialog);
    gtk_window_set_title(window, Valid(title).c_str());
    gtk_window_set_transient_for(window, OwnerWindowOf(owner));
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window,
                            owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, width, height);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(impl_->dialog))), fixed);
    GtkWidget* default_button = nullptr;
    for (const FormControl& control : controls) {
        GtkWidget* widget = impl_->MakeControl(control);
        gtk_widget_set_size_request(widget, control.rect.Width(), control.rect.Height());
        gtk_fixed_put(GTK_FIXED(fixed), widget, control.rect.left, control.rect.top);
        impl_->controls[control.id] = widget;
        if (control.default_button) {
            default_button = widget;
        }
    }
    gtk_widget_show_all(fixed);
    if (default_button != nullptr) {
        gtk_widget_grab_default(default_button);
    }

    listener.OnInitDialog();
    int result = kDialogCancel;
    if (impl_->ended) {
        result = *impl_->ended;
    } else {
        impl_->running = true;
        const int response = RunDialog(impl_->dialog);
        impl_->running = false;
        // Our own results are not negative; the toolkit's are (closed, Escape).
        result = response >= 0 ? response : kDialogCancel;
    }
    gtk_widget_destroy(impl_->dialog);
    impl_->dialog = nullptr;
    impl_->controls.clear();
    return result;
}

void GtkFormDialog::End(int result) {
    if (impl_->dialog == nullptr || impl_->ended) {
        return;
    }
    impl_->ended = result;
    if (impl_->running) {
        gtk_dialog_response(GTK_DIALOG(impl_->dialog), result);
    }
}

void GtkFormDialog::SetText(int id, const std::string& text) {
    GtkWidget* widget = impl_->Control(id);
    const std::string valid = Valid(text);
    if (widget == nullptr) {
        return;
    }
    if (GTK_IS_LABEL(widget)) {
        gtk_label_set_text(GTK_LABEL(widget), valid.c_str());
    } else if (GTK_IS_ENTRY(widget)) {
        gtk_entry_set_text(GTK_ENTRY(widget), valid.c_str());
    } else if (GTK_IS_BUTTON(widget)) {
        gtk_button_set_label(GTK_BUTTON(widget), valid.c_str());
    }
}

std::string GtkFormDialog::Text(int id) const {
    GtkWidget* widget = impl_->Control(id);
    if (widget == nullptr) {
        return "";
    }
    if (GTK_IS_LABEL(widget)) {
        return gtk_label_get_text(GTK_LABEL(widget));
    }
    if (GTK_IS_ENTRY(widget)) {
        return gtk_entry_get_text(GTK_ENTRY(widget));
    }
    if (GTK_IS_BUTTON(widget)) {
        return gtk_button_get_label(GTK_BUTTON(widget));
    }
    return "";
}

void GtkFormDialog::SetListItems(int id, const std::vector<std::string>& items) {
    GtkWidget* scrolled = impl_->Control(id);
    if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) {
        return;
    }
    ++impl_->selecting;
    GtkListStore* store = ListStore(scrolled);
    gtk_list_store_clear(store);
    for (const std::string& item : items) {
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, Valid(item).c_str(), -1);
    }
    --impl_->selecting;
}

void GtkFormDialog::SelectListItem(int id, int index) {
    GtkWidget* scrolled = impl_->Control(id);
    if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) {
        return;
    }
    ++impl_->selecting;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(ListView(scrolled));
    gtk_tree_selection_unselect_all(selection);
    GtkTreeIter iter;
    if (index >= 0 &&
        gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(ListStore(scrolled)), &iter, nullptr, index)) {
        gtk_tree_selection_select_iter(selection, &iter);
    }
    --impl_->selecting;
}

int GtkFormDialog::SelectedListItem(int id) const {
    GtkWidget* scrolled = impl_->Control(id);
    if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) {
        return -1;
    }
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(ListView(scrolled)), &model,
                                         &iter)) {
        return -1;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

std::string GtkFormDialog::ListItem(int id, int index) const {
    GtkWidget* scrolled = impl_->Control(id);
    GtkTreeIter iter;
    if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled) || index < 0 ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(ListStore(scrolled)), &iter, nullptr,
                                       index)) {
        return "";
    }
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(ListStore(scrolled)), &iter, 0, &text, -1);
    std::string item = text != nullptr ? text : "";
    g_free(text);
    return item;
}

void GtkFormDialog::SetBusy(bool busy) {
    GdkWindow* window = impl_->dialog != nullptr ? gtk_widget_get_window(impl_->dialog) : nullptr;
    if (window == nullptr) {
        return;
    }
    GdkCursor* cursor =
        busy ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait") : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr) {
        g_object_unref(cursor);
    }
}

}  // namespace torvex::platform
