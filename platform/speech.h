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
};

}  // namespace torvex::platform
