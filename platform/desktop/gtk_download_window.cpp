/*
 * Shows the progress of a download in a modal GTK window and asks for a user name and password
 * when a server wants them. The constructor builds all the widgets and connects the signals, Show
 * reveals them, and the setters write into labels, progress bar and spinner through the pointers
 * kept in Impl. The Cancel button, Escape and closing the window lead to one cancel handler; none
 * of them closes the window, which lives until the object is destroyed. AskCredentials runs its
 * own dialog on top and returns what was typed, or nothing.
 */
#include "platform/desktop/gtk_download_window.h"
#include "platform/desktop/desktop_ui_toolkit.h"

#include <gtk/gtk.h>

#include <utility>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

// Adds a line to the grid and returns the label that will hold its changing text. With a caption
// the value goes into the second column; without one it spans both. The grid owns the labels, so
// the result must not be freed.
GtkWidget* Line(GtkGrid* grid, int row, const char* label) {
    GtkWidget* value = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(value), 0.0f);
    // A text too long for the line is cut with an ellipsis, so that it doesn't force the window
    // wider.
    gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(value, TRUE);
    if (label != nullptr) {
        GtkWidget* name = gtk_label_new(label);
        gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
        gtk_grid_attach(grid, name, 0, row, 1, 1);
        gtk_grid_attach(grid, value, 1, row, 1, 1);
    } else {
        gtk_grid_attach(grid, value, 0, row, 2, 1);
    }
    return value;
}

// GTK labels require valid UTF-8, while texts such as file names may hold other bytes. Those are
// replaced by the Unicode replacement character: a lone Latin-1 E9 byte shows as that mark and the
// rest stays readable.
void SetText(GtkWidget* label, const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gtk_label_set_text(GTK_LABEL(label), valid);
    g_free(valid);
}

}  // namespace

// The signal handlers hold a raw pointer to this struct, whose address is fixed by the unique_ptr.
// The widgets inside the window belong to it; only the window carries a reference of ours.
struct GtkDownloadWindow::Impl {
    GtkWidget* window = nullptr;
    GtkWidget* spinner = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* file = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* time_left = nullptr;
    GtkWidget* rate = nullptr;
    GtkWidget* cancel = nullptr;
    std::function<void()> on_cancel;

    void Cancel() const {
        // Calls a copy, so the function being run stays alive even if it replaces the handler or
        // destroys this window. An empty handler is skipped.
        if (auto call = on_cancel) {
            call();
        }
    }
};

GtkDownloadWindow::GtkDownloadWindow(ChildWindow* owner) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference besides GTK's own, so the pointer stays valid until the destructor
    // releases it.
    g_object_ref_sink(impl.window);
    gtk_window_set_title(GTK_WINDOW(impl.window), "Upgrade torvex");
    gtk_window_set_default_size(GTK_WINDOW(impl.window), 460, -1);
    gtk_window_set_resizable(GTK_WINDOW(impl.window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(impl.window), TRUE);
    // Centring on the parent works only with a transient parent, so both are set together or not
    // at all.
    if (GtkWindow* parent = OwnerWindowOf(owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(impl.window), parent);
        gtk_window_set_position(GTK_WINDOW(impl.window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    impl.spinner = gtk_spinner_new();
    gtk_widget_set_size_request(impl.spinner, 32, 32);
    gtk_grid_attach(GTK_GRID(grid), impl.spinner, 0, 0, 2, 1);
    impl.status = Line(GTK_GRID(grid), 1, nullptr);
    impl.file = Line(GTK_GRID(grid), 2, nullptr);
    impl.progress = gtk_progress_bar_new();
    gtk_grid_attach(GTK_GRID(grid), impl.progress, 0, 3, 2, 1);
    impl.time_left = Line(GTK_GRID(grid), 4, "Estimated time left:");
    impl.rate = Line(GTK_GRID(grid), 5, "Transfer rate:");
    impl.cancel = gtk_button_new_with_label("Cancel");
    gtk_widget_set_halign(impl.cancel, GTK_ALIGN_END);
    gtk_grid_attach(GTK_GRID(grid), impl.cancel, 1, 6, 1, 1);
    gtk_container_add(GTK_CONTAINER(impl.window), grid);
    // The swapped form passes Impl as the first argument, which lets the handler leave out the
    // button. The plus sign turns the lambda into the plain function pointer that G_CALLBACK
    // needs.
    g_signal_connect_swapped(impl.cancel, "clicked",
                             G_CALLBACK(+[](Impl* self) { self->Cancel(); }), &impl);
    // Closing the window is a wish to cancel; the window goes when its owner destroys it.
    g_signal_connect(impl.window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, Impl* self) -> gboolean {
                         self->Cancel();
                         // TRUE stops GTK's default action, which would destroy the window while
                         // the setters still use its widgets.
                         return TRUE;
                     }),
                     &impl);
    g_signal_connect(impl.window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, Impl* self) -> gboolean {
                         if (key->keyval == GDK_KEY_Escape) {
                             // Escape follows the state of the button, so it does nothing after
                             // DisableCancel. The key is still swallowed.
                             if (gtk_widget_get_sensitive(self->cancel)) {
                                 self->Cancel();
                             }
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     &impl);
}

GtkDownloadWindow::~GtkDownloadWindow() {
    // Cleared first, so that nothing emitted while the window is torn down reaches the owner's
    // handler.
    impl_->on_cancel = nullptr;
    // Destroying takes down the children and GTK's reference; the unref then gives back the one
    // taken in the constructor.
    gtk_widget_destroy(impl_->window);
    g_object_unref(impl_->window);
}

void GtkDownloadWindow::SetCancelHandler(std::function<void()> handler) {
    impl_->on_cancel = std::move(handler);
}

void GtkDownloadWindow::Show() {
    gtk_widget_show_all(impl_->window);
    gtk_window_present(GTK_WINDOW(impl_->window));
}

void GtkDownloadWindow::SetCaption(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gtk_window_set_title(GTK_WINDOW(impl_->window), valid);
    g_free(valid);
}

void GtkDownloadWindow::SetStatus(const std::string& text) {
    SetText(impl_->status, text);
}

void GtkDownloadWindow::SetFileLine(const std::string& text) {
    SetText(impl_->file, text);
}

void GtkDownloadWindow::SetPercent(int percent) {
    // The bar wants a fraction from 0.0 to 1.0: 45 percent becomes 0.45. Integer division would
    // give 0 for everything below 100.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(impl_->progress),
                                  static_cast<double>(percent) / 100.0);
}

void GtkDownloadWindow::SetTimeLeft(const std::string& text) {
    SetText(impl_->time_left, text);
}

void GtkDownloadWindow::SetRate(const std::string& text) {
    SetText(impl_->rate, text);
}

void GtkDownloadWindow::SetAnimating(bool on) {
    if (on) {
        gtk_spinner_start(GTK_SPINNER(impl_->spinner));
    } else {
        gtk_spinner_stop(GTK_SPINNER(impl_->spinner));
    }
}

// Greys the button out, and the Escape handler reads the same flag. Nothing in this class turns it
// on again.
void GtkDownloadWindow::DisableCancel() {
    gtk_widget_set_sensitive(impl_->cancel, FALSE);
}

// Only an OK answer gives credentials, even with empty fields; every other response gives an empty
// optional.
std::optional<Credentials> GtkDownloadWindow::AskCredentials(const std::string& host, bool proxy) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Authentication required", GTK_WINDOW(impl_->window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Cancel",
        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    // Works together with activates_default on the entries below: Enter in either field answers
    // OK.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    // With proxy set and the host "cache1" the question starts "The proxy server cache1 asks for";
    // with an empty host the name is simply left out.
    std::string who = proxy ? "The proxy server" : "The server";
    if (!host.empty()) {
        who += " " + host;
    }
    GtkWidget* question = Line(GTK_GRID(grid), 0, nullptr);
    SetText(question, who + " asks for a user name and password.");
    // Replaces the cut at the end that Line sets: a very long host name loses its middle, while
    // the start and the end of the question stay readable. The limit of 60 characters keeps such a
    // name from stretching the dialog.
    gtk_label_set_ellipsize(GTK_LABEL(question), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(question), 60);
    GtkWidget* entries[2] = {gtk_entry_new(), gtk_entry_new()};
    const char* names[2] = {"User name:", "Password:"};
    for (int row = 0; row < 2; ++row) {
        GtkWidget* name = gtk_label_new(names[row]);
        gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
        gtk_grid_attach(GTK_GRID(grid), name, 0, row + 1, 1, 1);
        gtk_entry_set_activates_default(GTK_ENTRY(entries[row]), TRUE);
        gtk_widget_set_hexpand(entries[row], TRUE);
        gtk_grid_attach(GTK_GRID(grid), entries[row], 1, row + 1, 1, 1);
    }
    // Visibility hides the typed characters. The input purpose is only a hint to input methods and
    // on-screen keyboards.
    gtk_entry_set_visibility(GTK_ENTRY(entries[1]), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entries[1]), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
    gtk_widget_show_all(dialog);
    const HeldDialog held(dialog);
    std::optional<Credentials> typed;
    if (RunDialog(dialog) == GTK_RESPONSE_OK) {
        // gtk_entry_get_text returns a pointer into the entry's own buffer, so the texts must be
        // read while the dialog still exists.
        typed = Credentials{gtk_entry_get_text(GTK_ENTRY(entries[0])),
                            gtk_entry_get_text(GTK_ENTRY(entries[1]))};
    }
    return typed;
}

// The caller owns the window, which stays hidden until its Show is called. Destroying the object
// closes it.
std::unique_ptr<DownloadWindow> DesktopUiToolkit::CreateDownloadWindow(ChildWindow* owner) {
    return std::make_unique<GtkDownloadWindow>(owner);
}

}  // namespace torvex::platform
