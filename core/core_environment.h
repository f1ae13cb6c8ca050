#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sign_in_deadline.h"
#include "net/stun_nat_detection.h"
#include "platform/desktop.h"
#include "platform/net_info.h"
#include "platform/registry.h"
#include "platform/sound_system.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/viewer_window.h"
#include "platform/voice_training.h"

namespace torvex {

class AdapterInfo;
class AudioPlayer;
class CommandWorker;
class FeedStore;
class FileTransferTable;
class MediaManager;
class PeerUserAgent;
class PortTable;
class ProxyUserAgent;
class SpellChecker;
class TimerService;

// What the core asks of the machine and of the outside world while it signs in and out, and the
// engines it builds for a session. The core holds one for its whole life; tests replace parts
// of it to script the network and to watch which engines come and go, and in what order.
class CoreEnvironment {
public:
    CoreEnvironment() = default;
    virtual ~CoreEnvironment() = default;

    CoreEnvironment(const CoreEnvironment&) = delete;
    CoreEnvironment& operator=(const CoreEnvironment&) = delete;

    // Adapters, resolver and carrier state.
    virtual platform::NetInfo& Net();

    // The folder that holds the program and what it carries (sounds, pictures, libraries).
    virtual std::string ProgramFolder();

    // The folder below which the program writes the users' files; never the program's folder.
    virtual std::string DataFolder();

    // The settings store.
    virtual platform::Registry& SettingsStore();

    // The sound devices and voice engines; null when the program has no sound. The program
    // hands its platform's in at start.
    void UseSoundSystem(platform::SoundSystem* sound) { sound_ = sound; }
    virtual platform::SoundSystem* Sound() { return sound_; }
    // The voice of each session, made at its sign-in; without a maker there is none.
    using SpeechMaker = std::function<std::unique_ptr<platform::Speech>()>;
    void UseSpeech(SpeechMaker maker) { speech_maker_ = std::move(maker); }
    virtual std::unique_ptr<platform::Speech> MakeSpeech() {
        return speech_maker_ ? speech_maker_() : nullptr;
    }

    // The recogniser of the voice commands, made when they start listening; without a maker there
    // is none. It hears the microphone the user chose below registry_root.
    void UseSpeechRecognizer(platform::SpeechRecognizerMaker maker) {
        recognizer_maker_ = std::move(maker);
    }
    virtual std::unique_ptr<platform::SpeechRecognizer> MakeSpeechRecognizer(
        const std::string& grammar, const std::string& profile, const std::string& registry_root);
    // The voice training's window; without a runner nothing is heard.
    void UseVoiceTraining(platform::VoiceTrainingRunner runner) {
        training_runner_ = std::move(runner);
    }
    virtual uint32_t RunVoiceTraining(void* parent, const std::vector<std::string>& phrases,
                                      platform::SpeechRecognizer& recognizer) {
        return training_runner_ ? training_runner_(parent, phrases, recognizer) : 0;
    }

    // The desktop that desktop sharing shows, made for each share; without a maker there is none.
    using DesktopMaker = std::function<std::unique_ptr<platform::Desktop>()>;
    void UseSharedDesktop(DesktopMaker maker) { desktop_maker_ = std::move(maker); }
    virtual std::unique_ptr<platform::Desktop> MakeSharedDesktop() {
        return desktop_maker_ ? desktop_maker_() : nullptr;
    }

    // The window desktop sharing's viewer shows the contact's desktop in, made for each share;
    // without a maker there is none.
    void UseViewerWindow(platform::ViewerWindowMaker maker) { viewer_maker_ = std::move(maker); }
    virtual std::unique_ptr<platform::ViewerWindow> MakeViewerWindow(
        platform::ViewerWindow::Listener& listener, platform::ViewerFrame& frame) {
        return viewer_maker_ ? viewer_maker_(listener, frame) : nullptr;
    }

    // Marks a step of the session's start as done; the program notes nothing, tests see the
    // order of the steps.
    virtual void Note(std::string_view /*step*/) {}

    // The long waits of sign-in and sign-out.
    virtual void Sleep(uint32_t ms);

    // How long stopping the worker waits for the commands queued before the stop; and how long
    // the core, as it is destroyed, waits further for a command handler that is still running.
    virtual uint32_t WorkerStopWaitMs() { return 5000; }
    virtual uint32_t HandlerWaitAtEndMs() { return 30000; }
    // How long a sign-in may take before it is given up and the sign-in form comes back.
    virtual uint32_t SignInDeadlineMs() { return kSignInDeadlineMs; }

    // Runs the STUN NAT tests on local_port of local_ip against the server of the enciphered
    // server text (deciphered with key; plain when key is empty). False, result untouched, when
    // the server text cannot be used. held_socket: the caller's socket bound on the port, which
    // the tests then use rather than binding the port; -1 for none.
    virtual bool DetectNat(const std::string& key, const std::string& server_text,
                           StunResult& result, uint32_t local_port, const std::string& local_ip,
                           uint16_t server_port, int held_socket);

    // Asks the service for the public address on the calling thread. False when the request
    // could not be made; answer is the raw answer text otherwise (empty when the transfer
    // failed).
    virtual bool RequestPublicAddress(const std::string& url, std::string& answer);

    // The engines of a session.
    virtual std::unique_ptr<SpellChecker> MakeSpellChecker();
    virtual std::unique_ptr<AdapterInfo> MakeAdapterInfo(const std::string& local_ip);
    virtual std::unique_ptr<PortTable> MakePortTable(const std::string& local_ip);
    virtual std::unique_ptr<CommandWorker> MakeCommandWorker();
    virtual std::unique_ptr<TimerService> MakeTimerService(CommandWorker* worker);
    virtual std::unique_ptr<MediaManager> MakeMediaManager();
    virtual std::unique_ptr<PeerUserAgent> MakePeerUserAgent();
    virtual std::unique_ptr<ProxyUserAgent> MakeProxyUserAgent();
    virtual std::unique_ptr<FeedStore> MakeFeedStore();
    virtual std::unique_ptr<AudioPlayer> MakeAudioPlayer(CommandWorker* worker,
                                                         const std::string& registry_root);
    virtual std::unique_ptr<FileTransferTable> MakeFileTransferTable();

private:
    platform::SoundSystem* sound_ = nullptr;
    SpeechMaker speech_maker_;
    platform::SpeechRecognizerMaker recognizer_maker_;
    platform::VoiceTrainingRunner training_runner_;
    DesktopMaker desktop_maker_;
    platform::ViewerWindowMaker viewer_maker_;
};

// The running program's environment; one for the whole process.
CoreEnvironment& SystemCoreEnvironment();

}  // namespace torvex
