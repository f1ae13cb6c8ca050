#include "platform/voice_training.h"

#include <chrono>

namespace torvex::platform {

uint32_t RunVoiceTrainingWithoutWindow(const std::vector<std::string>& phrases,
                                       SpeechRecognizer& recognizer, uint32_t phrase_ms) {
    using Clock = std::chrono::steady_clock;
    uint32_t heard_count = 0;
    for (const std::string& phrase : phrases) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(phrase_ms);
        for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
            Recognition heard;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            const auto result = recognizer.Wait(static_cast<uint32_t>(left), heard);
            if (result == SpeechRecognizer::WaitResult::kFailed) {
                return heard_count;
            }
            if (result == SpeechRecognizer::WaitResult::kHeard && heard.text == phrase) {
                ++heard_count;
                break;
            }
        }
    }
    return heard_count;
}

}  // namespace torvex::platform
