#include "platform/desktop/desktop_message_box.h"

#include <gtk/gtk.h>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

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
    const int response = RunDialog(dialog);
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

}  // namespace torvex::platform
