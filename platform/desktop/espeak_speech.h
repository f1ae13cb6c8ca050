#pragma once

#include <memory>

#include "platform/speech.h"

namespace torvex::platform {

// The espeak-ng voice, playing through the desktop's sound server; null when espeak-ng cannot
// start (no voice data, no sound server).
std::unique_ptr<Speech> CreateEspeakSpeech();

}  // namespace torvex::platform
