#include "calls/platform_voice.h"

#include <string>
#include <utility>

#include "platform/utf8.h"

namespace torvex {
namespace {

// The most characters of one text the voice reads; the rest of a longer text is not read.
constexpr size_t kLongestSpokenText = 4095;

class PlatformVoice : public TextToSpeech {
public:
    explicit PlatformVoice(std::unique_ptr<platform::Speech> speech) : speech_(std::move(speech)) {}

    void Release() override { speech_.reset(); }

    // Whether the voice took the text is not reported.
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

std::unique_ptr<TextToSpeech> MakePlatformVoice(std::unique_ptr<platform::Speech> speech) {
    if (speech == nullptr) {
        return nullptr;
    }
    return std::make_unique<PlatformVoice>(std::move(speech));
}

}  // namespace torvex
