#pragma once

#include <memory>

#include "platform/speech_recognizer.h"

namespace torvex::platform {

// A recogniser of the command grammar on pocketsphinx with its US English model, hearing the
// setup's microphone at 16 kHz. A learnt profile is the microphone's cepstral mean as the
// recogniser last estimated it ("41.00,-5.29,..."); one that does not read as such is ignored.
// Null when the model, the grammar or the microphone cannot be used.
std::unique_ptr<SpeechRecognizer> CreatePocketsphinxRecognizer(const RecognizerSetup& setup);

}  // namespace torvex::platform
