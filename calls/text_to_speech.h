#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The speech voice, created on the worker after sign-in (calls/voice_commands.cpp); the core's
// reset only releases and deletes it. This base speaks nothing.
class TextToSpeech {
public:
    TextToSpeech() = default;
    virtual ~TextToSpeech() = default;

    TextToSpeech(const TextToSpeech&) = delete;
    TextToSpeech& operator=(const TextToSpeech&) = delete;

    virtual void Release() {}
    // flags 1: returns while the voice speaks.
    virtual bool Speak(const std::string& /*text*/, uint32_t /*flags*/) { return false; }
};

}  // namespace torvex
