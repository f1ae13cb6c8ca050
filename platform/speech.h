#pragma once

#include <string>

namespace torvex::platform {

// A voice that reads texts aloud in the platform's default voice, language and rate. Speaking is
// asynchronous: Speak returns at once and the voice speaks in the background, a newer text
// after the older ones. Used by one thread at a time.
class Speech {
public:
    virtual ~Speech() = default;

    // Starts reading the UTF-8 text; false when the voice could not take it.
    virtual bool Speak(const std::string& text) = 0;
    // Reads the text and returns once it has been spoken, after any text before it; false when
    // the voice could not take it.
    virtual bool SpeakAndWait(const std::string& text) { return Speak(text); }
};

}  // namespace torvex::platform
