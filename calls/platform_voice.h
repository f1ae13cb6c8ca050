#pragma once

#include <memory>

#include "calls/text_to_speech.h"
#include "platform/speech.h"

namespace torvex {

// The session's voice over the platform's: asynchronous whatever the flags, as the platform's
// voice always is, and reading at most the first 4095 characters of a text. Null for no speech.
std::unique_ptr<TextToSpeech> MakePlatformVoice(std::unique_ptr<platform::Speech> speech);

}  // namespace torvex
