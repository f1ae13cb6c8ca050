/*
 * Speaks text through espeak-ng. The factory starts the shared engine on first use and hands out a
 * voice only if it runs; each voice queues text in that one engine, so destroying a voice cancels
 * whatever the engine is speaking.
 */
#include "platform/desktop/espeak_speech.h"

#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "platform/log.h"

namespace torvex::platform {
namespace {

// espeak-ng keeps one engine per process: it starts with the first voice and stays.
bool StartEngine() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // Returns the sample rate, or a negative error.
        started = espeak_Initialize(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) > 0;
        if (!started) {
            LogLine("speech: espeak-ng did not start");
        }
    });
    return started;
}

class EspeakSpeech : public Speech {
public:
    ~EspeakSpeech() override { espeak_Cancel(); }

    bool Speak(const std::string& text) override {
        // The size counts the closing zero: "hi" is passed as 3 bytes.
        return espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                            nullptr, nullptr) == EE_OK;
    }

    bool SpeakAndWait(const std::string& text) override {
        return Speak(text) && espeak_Synchronize() == EE_OK;
    }
};

}  // namespace

std::unique_ptr<Speech> CreateEspeakSpeech() {
    if (!StartEngine()) {
        return nullptr;
    }
    return std::make_unique<EspeakSpeech>();
}

}  // namespace torvex::platform
