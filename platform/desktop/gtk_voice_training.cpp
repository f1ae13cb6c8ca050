#include "platform/desktop/gtk_voice_training.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/child_window.h"
#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

constexpr int kSkip = 1;
// How long the listening thread waits at a time before it looks whether the window closed.
constexpr uint32_t kListenStepMs = 250;

// What the window and the listening thread share; the thread's last phrases may reach the loop
// after the window closed, so it lives as long as either holds it.
struct Training {
    std::vector<std::string> phrases;
    size_t current = 0;
    uint32_t heard = 0;
    GtkWidget* dialog = nullptr;
    GtkWidget* phrase_label = nullptr;
    GtkWidget* progress_label = nullptr;
    bool closed = false;  // loop thread
    std::atomic<bool> stop{false};
};

struct HeardPhrase {
    std::shared_ptr<Training> training;
    std::string text;
};

void ShowCurrent(Training& training) {
    if (training.current >= training.phrases.size()) {
        gtk_dialog_response(GTK_DIALOG(training.dialog), GTK_RESPONSE_OK);
        return;
    }
    gtk_label_set_text(GTK_LABEL(training.phrase_label),
                       training.phrases[training.current].c_str());
    const std::string progress = "Phrase " + std::to_string(training.current + 1) + " of " +
                                 std::to_string(training.phrases.size()) + ", " +
                                 std::to_string(training.heard) + " heard";
    gtk_label_set_text(GTK_LABEL(training.progress_label), progress.c_str());
}

// Loop thread: a phrase the recogniser heard.
gboolean OnHeard(gpointer data) {
    std::unique_ptr<HeardPhrase> heard(static_cast<HeardPhrase*>(data));
    Training& training = *heard->training;
    if (!training.closed && training.current < training.phrases.size() &&
        heard->text == training.phrases[training.current]) {
        ++training.heard;
        ++training.current;
        ShowCurrent(training);
    }
    return G_SOURCE_REMOVE;
}

void OnResponse(GtkDialog* /*dialog*/, int response, gpointer data) {
    auto& training = *static_cast<Training*>(data);
    if (response == kSkip) {
        ++training.current;
        ShowCurrent(training);
    }
}

GtkWidget* Label(const char* text, const char* markup_size) {
    GtkWidget* label = gtk_label_new(nullptr);
    char* markup = g_markup_printf_escaped("<span size=\"%s\">%s</span>", markup_size, text);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    return label;
}

}  // namespace

uint32_t RunGtkVoiceTraining(void* parent, const std::vector<std::string>& phrases,
                             SpeechRecognizer& recognizer) {
    auto training = std::make_shared<Training>();
    training->phrases = phrases;
    training->dialog = gtk_dialog_new_with_buttons(
        "Voice Training", OwnerWindowOf(static_cast<ChildWindow*>(parent)), GTK_DIALOG_MODAL,
        "_Skip", kSkip, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
    HeldDialog held(training->dialog);
    gtk_window_set_position(GTK_WINDOW(training->dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(training->dialog), 360, 180);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(training->dialog));
    gtk_box_set_spacing(GTK_BOX(content), 12);
    gtk_container_set_border_width(GTK_CONTAINER(content), 16);
    gtk_box_pack_start(GTK_BOX(content), Label("Please read aloud:", "medium"), FALSE, FALSE, 0);
    training->phrase_label = Label("", "xx-large");
    gtk_box_pack_start(GTK_BOX(content), training->phrase_label, TRUE, TRUE, 0);
    training->progress_label = gtk_label_new(nullptr);
    gtk_box_pack_start(GTK_BOX(content), training->progress_label, FALSE, FALSE, 0);
    g_signal_connect(training->dialog, "response", G_CALLBACK(OnResponse), training.get());
    gtk_widget_show_all(training->dialog);
    ShowCurrent(*training);

    std::thread listening([training, &recognizer] {
        while (!training->stop) {
            Recognition heard;
            const auto result = recognizer.Wait(kListenStepMs, heard);
            if (result == SpeechRecognizer::WaitResult::kFailed) {
                return;
            }
            if (result == SpeechRecognizer::WaitResult::kHeard) {
                g_idle_add(OnHeard, new HeardPhrase{training, heard.text});
            }
        }
    });
    // "Skip" answers without ending the run; the run ends on OK, Cancel, the window's close or
    // a skip past the last phrase.
    int response = kSkip;
    while (response == kSkip && training->current < training->phrases.size()) {
        response = RunDialog(training->dialog);
    }
    training->closed = true;
    training->stop = true;
    listening.join();
    return training->heard;
}

}  // namespace torvex::platform
