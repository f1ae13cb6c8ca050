/*
 * Picks the desktop or the headless platform, lends its sound, speech, recognizer and training
 * makers to the system core environment, then builds the media layer, the AppEnvironment and the
 * App on the stack and runs the program. The shared desktop and the viewer window are lent only on
 * a desktop. After the run everything lent is taken back, and its status becomes the exit status
 * of the process.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/core_environment.h"
#include "foundation/resource_helpers.h"
#include "platform/allocator_limits.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/desktop/espeak_speech.h"
#include "platform/desktop/gst_media_system.h"
#include "platform/desktop/gtk_viewer_window.h"
#include "platform/desktop/gtk_voice_training.h"
#include "platform/desktop/gtk_widget_trace.h"
#include "platform/desktop/pulse_sound_system.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/display.h"
#include "platform/headless/headless_sound_system.h"
#include "platform/headless/headless_ui_platform.h"
#include "platform/headless/recording_speech.h"
#include "platform/headless/scripted_recognizer.h"
#include "platform/pocketsphinx_recognizer.h"
#include "shell/page_trace.h"

namespace {

// Without a display each training phrase is waited for this long.
constexpr uint32_t kHeadlessTrainingPhraseMs = 3000;

}  // namespace

int main() {
    using namespace torvex;
    platform::FixAllocatorThresholds();
    // Declared before media, environment and app because locals are destroyed in reverse order:
    // the App uses the set through its environment to the end, so ui has to go after both.
    std::unique_ptr<platform::UiPlatform> ui;
    std::unique_ptr<platform::SoundSystem> sound;
    if (platform::DesktopRequested()) {
        if (PageTraceOn()) {
            // Beside the pages, where the windows' own widgets lie: "WINDOW_<X id>.layout".
            platform::TraceWidgetLayouts([](const std::string& window, const std::string& layout) {
                TraceLayout("WINDOW_" + window, layout);
            });
        }
        ui = std::make_unique<platform::DesktopUiPlatform>();
        sound = std::make_unique<platform::PulseSoundSystem>("", GetProgramFolder());
        SystemCoreEnvironment().UseSpeech(&platform::CreateEspeakSpeech);
        SystemCoreEnvironment().UseSpeechRecognizer(&platform::CreatePocketsphinxRecognizer);
        SystemCoreEnvironment().UseVoiceTraining(&platform::RunGtkVoiceTraining);
        SystemCoreEnvironment().UseSharedDesktop(
            [] { return std::make_unique<platform::X11Desktop>(); });
        // The maker keeps a reference to the loop of ui, so it must be withdrawn before ui is
        // destroyed; the reset after the run does that.
        SystemCoreEnvironment().UseViewerWindow(
            [&loop = ui->GetLoop()](platform::ViewerWindow::Listener& listener,
                                    platform::ViewerFrame& frame) {
                return platform::CreateGtkViewerWindow(loop, listener, frame);
            });
    } else {
        ui = std::make_unique<platform::HeadlessUiPlatform>();
        // Without a display the sounds the program plays are written to files.
        sound = std::make_unique<platform::HeadlessSoundSystem>(
            GetProgramFolder(), SystemCoreEnvironment().DataFolder() + "/played-sounds");
        // Without a display the texts to speak are only kept.
        SystemCoreEnvironment().UseSpeech([spoken = std::make_shared<platform::SpokenTexts>()] {
            // The shared list belongs to the maker, so each speech object made gets the same
            // SpokenTexts instead of starting an empty one of its own.
            return std::make_unique<platform::RecordingSpeech>(spoken);
        });
        // Without a display the voice commands hear only what is said to them in scripts.
        SystemCoreEnvironment().UseSpeechRecognizer(
            [phrases = std::make_shared<platform::ScriptedPhrases>()](
                const platform::RecognizerSetup& setup) {
                // As with the spoken texts, the recognizers made here share one ScriptedPhrases;
                // only the grammar comes from the set-up of the moment.
                return std::make_unique<platform::ScriptedRecognizer>(phrases, setup.grammar);
            });
        SystemCoreEnvironment().UseVoiceTraining([](void*, const std::vector<std::string>& phrases,
                                                    platform::SpeechRecognizer& recognizer) {
            return platform::RunVoiceTrainingWithoutWindow(phrases, recognizer,
                                                           kHeadlessTrainingPhraseMs);
        });
    }
    // A plain pointer: main keeps the ownership, so the sound system must stay alive until the
    // pointer is set back to null below.
    SystemCoreEnvironment().UseSoundSystem(sound.get());
    // Without a display the pictures of video sessions are only counted.
    platform::GstMediaSystem media(platform::DesktopRequested());
    AppEnvironment environment(*ui, SystemCoreEnvironment());
    environment.UseMedia(&media);
    // The constructor already makes the core and registers the screens, so the makers and the
    // media layer have to be in place by now. With UseMedia called later, the video session and
    // the video mail would be left out.
    App app(environment);
    const int result = app.Run();
    // Run has ended in ExitInstance, which destroys the windows and then the core, so these no
    // longer use what was lent. It is withdrawn while sound and ui still exist; otherwise the
    // environment would keep a pointer to the one and a reference into the other after main
    // destroys them.
    SystemCoreEnvironment().UseSoundSystem(nullptr);
    SystemCoreEnvironment().UseSpeech(nullptr);
    SystemCoreEnvironment().UseSpeechRecognizer(nullptr);
    SystemCoreEnvironment().UseVoiceTraining(nullptr);
    SystemCoreEnvironment().UseSharedDesktop(nullptr);
    SystemCoreEnvironment().UseViewerWindow(nullptr);
    return result;
}
