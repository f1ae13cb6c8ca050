// The session's voice: made on the worker after every sign-in, released at sign-out.

#include <memory>
#include <string>
#include <utility>

#include "calls/text_to_speech.h"
#include "core/app_core.h"
#include "platform/speech.h"
#include "platform/thread_check.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

// The most characters of one text the voice reads; the rest of a longer text is not read.
constexpr size_t kLongestSpokenText = 4095;

// The voice the core speaks with, over the platform's.
class PlatformVoice : public TextToSpeech {
public:
    explicit PlatformVoice(std::unique_ptr<platform::Speech> speech) : speech_(std::move(speech)) {}

    void Release() override { speech_.reset(); }

    // Asynchronous whatever the flags: the platform's voice always is. Whether the voice took
    // the text is not reported.
    bool Speak(const std::string& text, uint32_t /*flags*/) override {
        if (text.empty() || speech_ == nullptr) {
            return false;
        }
        speech_->Speak(text.substr(0, platform::Utf8Offset(text, kLongestSpokenText)));
        return true;
    }

private:
    std::unique_ptr<platform::Speech> speech_;
};

}  // namespace

void AppCore::CreateSpeech(CoreCommand& /*command*/) {
    TORVEX_ASSERT_THREAD(OnWorkerThread());
    std::unique_ptr<platform::Speech> speech = environment_.MakeSpeech();
    if (speech == nullptr) {
        return;
    }
    speech_ = std::make_unique<PlatformVoice>(std::move(speech));
}

}  // namespace torvex
