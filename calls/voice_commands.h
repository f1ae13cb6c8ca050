#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calls/text_to_speech.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "service/subsystem_host.h"

namespace torvex {

class CommandTable;
class CommandWorker;
class CoreCommand;
class CoreEvent;
class SpeakCommand;
class VoiceCommandEngine;
class VoicePauseResumeCommand;
class VoiceResultCommand;

namespace platform {
class Registry;
}

namespace test {
class AppCoreProbe;
}

// The voice commands of a session: the engine while there is one, whether it listens, and the
// user's trained recognition profile; and the session's voice, which reads texts aloud.
// Starting, pausing and restarting run on the user-interface thread or on the worker; one lock
// keeps them apart.
class VoiceCommands {
public:
    // What the voice commands need of the core that owns them.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Where the signed-in user's recognition profile is kept; empty when no one is signed in.
        virtual std::string VoiceProfileKey() const = 0;
        virtual platform::Registry& ProfileStore() = 0;
        // Voice commands never run during a call, a conference or a voicemail recording.
        virtual bool IsRecordingVoicemail() = 0;
        virtual int32_t GetCallCount() = 0;
        virtual bool HoldsConference() const = 0;
        virtual CommandWorker* Worker() const = 0;
        // The command grammar's text (JSGF); empty when the program has none.
        virtual std::string VoiceGrammar() const = 0;
        // A recogniser of the command grammar for a user with that learnt profile; null when
        // none can be made.
        virtual std::unique_ptr<platform::SpeechRecognizer> MakeRecognizer(
            const std::string& profile) = 0;
        // User-interface thread: the training window over parent; how many phrases it heard.
        virtual uint32_t RunTrainingWindow(void* parent, const std::vector<std::string>& phrases,
                                           platform::SpeechRecognizer& recognizer) = 0;
        // The engine's own voice for its prompts; null when there is none.
        virtual std::unique_ptr<platform::Speech> MakePromptVoice() = 0;
    };

    // The request type of the listening reports (code 1 listening, 0 stopped).
    static constexpr int32_t kStatusReport = 126;
    // The request type of a command id for the main window.
    static constexpr int32_t kCommandReport = 115;

    explicit VoiceCommands(std::unique_ptr<Host> host);
    ~VoiceCommands();

    VoiceCommands(const VoiceCommands&) = delete;
    VoiceCommands& operator=(const VoiceCommands&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Listens, making the engine when there is none; nothing without a trained profile or
    // during a call, a conference or a recording.
    void Start();
    // Stops listening and reports it; nothing without an engine.
    void Pause();
    // Ends and drops the engine.
    void Destroy();
    void Restart();
    bool IsListening() const;

    // The signed-in user's profile: trained once a training run heard the user.
    bool IsProfileTrained() const;
    // Keeps what a training run learnt: how many phrases it heard and the recogniser's profile.
    bool SaveTraining(uint32_t phrases_heard, const std::string& profile);
    // User-interface thread: the user reads the training phrases to the chosen microphone; when
    // the recogniser heard enough of them, what it learnt becomes the user's trained profile.
    // Listening pauses for the training. True when the user is trained by it.
    bool RunTraining(void* parent);
    // The phrases the training asks for, from the grammar.
    std::vector<std::string> TrainingPhrases() const;

    // Worker thread: what the engine decided (command 115).
    void OnCommand(const VoiceResultCommand& command);
    // Worker thread: a call or recording starts or ends (command 127).
    void OnPauseResume(const VoicePauseResumeCommand& command);
    // Queue command 127 on the worker, so that the change happens there. Any thread.
    void PostPauseForCall();
    void PostResume();

    // --- The session's voice, which the voice commands' prompts do not use ---

    // CMD_CREATE_SPEECH, after every sign-in: the session's voice; the one before stays when
    // none can be made. Worker thread.
    void CreateSpeech(CoreCommand& command);
    bool HasSpeech() const;
    // Speaks asynchronously; false without a voice. Any thread.
    bool Speak(const std::string& text);
    // Queues CMD_SPEAK for the worker; nothing without a voice or a worker. Any thread.
    void PostSpeak(const std::string& text);
    void OnSpeak(SpeakCommand& command);
    // At the session's end: the voice is released and dropped.
    void ReleaseSpeech();

private:
    // Tests give the session a voice of their own.
    friend class test::AppCoreProbe;

    std::string LearntProfile() const;

    std::unique_ptr<Host> host_;
    void StartLocked();
    void PauseLocked();
    void DestroyLocked();

    mutable std::mutex lock_;
    std::unique_ptr<VoiceCommandEngine> engine_;
    bool listening_ = false;
    // Listening as it stood at the last pause for a call or a recording.
    bool was_listening_ = false;
    bool pause_outstanding_ = false;

    mutable std::mutex speech_lock_;
    std::unique_ptr<TextToSpeech> speech_;  // guarded by speech_lock_
};

}  // namespace torvex
