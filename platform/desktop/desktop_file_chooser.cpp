#include "platform/desktop/desktop_file_chooser.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <utility>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

// The user's documents folder where the desktop names one that is there; else the home folder.
std::string DocumentsFolder() {
    const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) {
        return documents;
    }
    return g_get_home_dir();
}

// Whatever destroys a kept dialog, it is forgotten and let go.
void ForgetDialog(GtkWidget* dialog, gpointer kept) {
    *static_cast<GtkWidget**>(kept) = nullptr;
    g_object_unref(dialog);
}

// The filter becomes the only one the chooser offers.
void OfferOnly(GtkFileChooser* chooser, const FileFilter& filter) {
    GSList* offered = gtk_file_chooser_list_filters(chooser);
    for (GSList* old = offered; old != nullptr; old = old->next) {
        gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(old->data));
    }
    g_slist_free(offered);
    GtkFileFilter* only = gtk_file_filter_new();
    gtk_file_filter_set_name(only, filter.name.c_str());
    for (const std::string& pattern : filter.patterns) {
        gtk_file_filter_add_pattern(only, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, only);
    gtk_file_chooser_set_filter(chooser, only);
}

// A saving dialog opens in the user's documents folder with the suggested name; not in the
// program's working folder, which is no place of the user's, nor where the last choice left it.
void StartSavingAt(GtkFileChooser* chooser, const std::string& suggested_name) {
    gtk_file_chooser_set_current_folder(chooser, DocumentsFolder().c_str());
    gchar* valid_name =
        g_utf8_make_valid(suggested_name.data(), static_cast<gssize>(suggested_name.size()));
    gtk_file_chooser_set_current_name(chooser, valid_name);
    g_free(valid_name);
}

std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* name = names; name != nullptr; name = name->next) {
        paths.emplace_back(static_cast<const gchar*>(name->data));
    }
    g_slist_free_full(names, g_free);
    return paths;
}

}  // namespace

DesktopFileChooser::~DesktopFileChooser() {
    for (GtkWidget* kept : {open_dialog_, save_dialog_}) {
        if (kept != nullptr) {
            gtk_widget_destroy(kept);
        }
    }
}

std::optional<std::string> DesktopFileChooser::ChooseFileToOpen(ChildWindow* owner,
                                                                const std::string& title) {
    return RunForOne(owner, title, {"All Files (*.*)", {"*"}}, Mode::kOpenOne);
}

std::optional<std::string> DesktopFileChooser::ChooseFilteredFileToOpen(ChildWindow* owner,
                                                                        const std::string& title,
                                                                        const FileFilter& filter) {
    return RunForOne(owner, title, filter, Mode::kOpenOne);
}

std::vector<std::string> DesktopFileChooser::ChooseFilesToOpen(ChildWindow* owner,
                                                               const std::string& title,
                                                               const FileFilter& filter) {
    return Run(owner, title, filter, Mode::kOpenMany);
}

std::optional<std::string> DesktopFileChooser::ChooseFileToSave(
    ChildWindow* owner, const std::string& title, const std::string& suggested_name,
    const std::string& default_extension, const FileFilter& filter) {
    std::optional<std::string> path = RunForOne(owner, title, filter, Mode::kSave, suggested_name);
    if (path && std::filesystem::path(*path).extension().empty()) {
        *path += "." + default_extension;
    }
    return path;
}

std::optional<std::string> DesktopFileChooser::RunForOne(ChildWindow* owner,
                                                         const std::string& title,
                                                         const FileFilter& filter, Mode mode,
                                                         const std::string& suggested_name) {
    std::vector<std::string> paths = Run(owner, title, filter, mode, suggested_name);
    if (paths.empty()) {
        return std::nullopt;
    }
    return std::move(paths.front());
}

std::vector<std::string> DesktopFileChooser::Run(ChildWindow* owner, const std::string& title,
                                                 const FileFilter& filter, Mode mode,
                                                 const std::string& suggested_name) {
    const bool save = mode == Mode::kSave;
    // Held until it has answered, even when it is destroyed meanwhile and no longer kept.
    auto* dialog = GTK_WIDGET(g_object_ref(KeptDialog(save)));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gchar* valid_title = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
    gtk_window_set_title(GTK_WINDOW(dialog), valid_title);
    g_free(valid_title);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), OwnerWindowOf(owner));
    gtk_file_chooser_unselect_all(chooser);
    gtk_file_chooser_set_select_multiple(chooser, mode == Mode::kOpenMany);
    if (save) {
        StartSavingAt(chooser, suggested_name);
    }
    OfferOnly(chooser, filter);
    std::vector<std::string> paths;
    if (RunDialog(dialog) == GTK_RESPONSE_ACCEPT) {
        paths = ChosenPaths(chooser);
    }
    if (dialog == open_dialog_ || dialog == save_dialog_) {
        gtk_widget_hide(dialog);
        // Hidden, it holds on to no window of the program's.
        gtk_window_set_transient_for(GTK_WINDOW(dialog), nullptr);
    }
    g_object_unref(dialog);
    return paths;
}

GtkWidget* DesktopFileChooser::KeptDialog(bool save) {
    GtkWidget*& kept = save ? save_dialog_ : open_dialog_;
    if (kept == nullptr) {
        kept = gtk_file_chooser_dialog_new(
            nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        g_object_ref(kept);
        g_signal_connect(kept, "destroy", G_CALLBACK(&ForgetDialog), &kept);
    }
    return kept;
}

}  // namespace torvex::platform
