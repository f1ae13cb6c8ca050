#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "calls/voice_dialogue.h"
#include "foundation/thread_base.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"

namespace torvex {

class CommandWorker;

// The voice commands' own thread: it waits for the recogniser's phrases, at most two seconds at
// a time so that it notices a stop, runs the spoken dialogue over them with its own voice, and
// hands what it decides to the core's worker as VoiceResultCommand. While paused it hears
// nothing and waits, again in bounded steps, until listening starts again or it is destroyed.
class VoiceCommandEngine : public ThreadBase, private VoiceDialogue::Host {
public:
    enum class State { kCreated, kListening, kPaused };

    // queue: where the results go (none: they are dropped).
    VoiceCommandEngine(CommandWorker* queue, std::unique_ptr<platform::SpeechRecognizer> recognizer,
                       std::unique_ptr<platform::Speech> voice);
    ~VoiceCommandEngine() override;

    // Makes the recogniser hear and starts the thread; false when the thread cannot start.
    bool LoadGrammar();
    // Hears again after a pause; true at once when not paused.
    bool StartListening();
    // Stops hearing; the thread waits until listening starts again.
    bool StopListening();
    // Ends the thread and waits for it. Any thread but the engine's.
    void Destroy();

    State CurrentState() const { return state_.load(); }

private:
    void Run() override;
    // Engine thread: waits while paused; false once destroyed.
    bool WaitWhilePaused();

    // VoiceDialogue::Host, on the engine thread.
    bool Say(const std::string& prompt) override;
    void PostCommand(int32_t id, const std::string& digits) override;
    void StopHearing() override;

    CommandWorker* queue_;
    std::unique_ptr<platform::SpeechRecognizer> recognizer_;
    std::unique_ptr<platform::Speech> voice_;
    VoiceDialogue dialogue_{*this};
    std::atomic<State> state_{State::kCreated};
    std::mutex resume_lock_;
    std::condition_variable resume_;
    bool stop_ = false;  // guarded by resume_lock_
};

}  // namespace torvex
