#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace torvex::platform {

// The "Voice Training" window, modal over parent (a ChildWindow*, or null): it shows one phrase
// at a time to read aloud and moves on when the recogniser hears it; "Skip" passes a phrase by
// and "Cancel" ends the training. The answer is how many phrases were heard. Loop thread.
uint32_t RunGtkVoiceTraining(void* parent, const std::vector<std::string>& phrases,
                             SpeechRecognizer& recognizer);

}  // namespace torvex::platform
