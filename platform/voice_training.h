#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace torvex::platform {

// The voice training: the user reads each phrase aloud in turn until the recogniser hears it, or
// passes it by; the answer is how many phrases were heard. The recogniser is active. Runs on the
// user-interface thread and returns when the training is over or was closed.
using VoiceTrainingRunner = std::function<uint32_t(
    void* parent, const std::vector<std::string>& phrases, SpeechRecognizer& recognizer)>;

// Without a window: each phrase is waited for at most phrase_ms; one not heard by then is passed
// by.
uint32_t RunVoiceTrainingWithoutWindow(const std::vector<std::string>& phrases,
                                       SpeechRecognizer& recognizer, uint32_t phrase_ms);

}  // namespace torvex::platform
