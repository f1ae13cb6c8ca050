#include "platform/desktop/desktop_message_box.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "platform/desktop/gtk_owner.h"

namespace torvex::platform {
namespace {

GtkMessageType TypeOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kError:
            return GTK_MESSAGE_ERROR;
        case MessageIcon::kWarning:
            return GTK_MESSAGE_WARNING;
        case MessageIcon::kQuestion:
            return GTK_MESSAGE_QUESTION;
        case MessageIcon::kInformation:
            break;
    }
    return GTK_MESSAGE_INFO;
}

}  // namespace

int DesktopMessageBox::Show(ChildWindow* owner, const std::string& caption, const std::string& text,
                            MessageIcon icon, MessageButtons buttons) {
    gchar* valid_text = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar* valid_caption = g_utf8_make_valid(caption.data(), static_cast<gssize>(caption.size()));
    GtkWidget* dialog = gtk_message_dialog_new(
        OwnerWindowOf(owner),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        TypeOf(icon), buttons == MessageButtons::kYesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
        valid_text);
    gtk_window_set_title(GTK_WINDOW(dialog), valid_caption);
    g_free(valid_text);
    g_free(valid_caption);
    const HeldDialog held(dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Closing the box without a button counts as the harmless answer.
    switch (response) {
        case GTK_RESPONSE_YES:
            return kAnswerYes;
        case GTK_RESPONSE_NO:
            return kAnswerNo;
        case GTK_RESPONSE_OK:
            return kAnswerOk;
        default:
            return buttons == MessageButtons::kYesNo ? kAnswerNo : kAnswerOk;
    }
}

std::optional<std::string> DesktopFileChooser::ChooseFileToOpen(ChildWindow* owner,
                                                                const std::string& title) {
    return Run(owner, title, {"All Files (*.*)", {"*"}});
}

std::optional<std::string> DesktopFileChooser::ChooseFilteredFileToOpen(ChildWindow* owner,
                                                                        const std::string& title,
                                                                        const FileFilter& filter) {
    return Run(owner, title, filter);
}

std::optional<std::string> DesktopFileChooser::ChooseFileToSave(
    ChildWindow* owner, const std::string& title, const std::string& default_extension,
    const FileFilter& filter) {
    std::optional<std::string> path = Run(owner, title, filter, true);
    if (path && std::filesystem::path(*path).extension().empty()) {
        *path += "." + default_extension;
    }
    return path;
}

std::optional<std::string> DesktopFileChooser::Run(ChildWindow* owner, const std::string& title,
                                                   const FileFilter& filter, bool save) {
    gchar* valid_title = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        valid_title, OwnerWindowOf(owner),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    g_free(valid_title);
    GtkFileFilter* offered = gtk_file_filter_new();
    gtk_file_filter_set_name(offered, filter.name.c_str());
    for (const std::string& pattern : filter.patterns) {
        gtk_file_filter_add_pattern(offered, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), offered);
    const HeldDialog held(dialog);
    std::optional<std::string> path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = name;
            g_free(name);
        }
    }
    return path;
}

}  // namespace torvex::platform
