#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace torvex::platform {

class AudioDevices;

// One phrase the recogniser heard: its words as the command grammar spells them, one blank
// between two, and the id the grammar's tag gives the command they name (0: none).
struct Recognition {
    std::string text;
    int32_t value = 0;
};

// A recogniser of the phrases of one command grammar, heard through a microphone. Wait runs on
// one thread at a time; Interrupt on any.
class SpeechRecognizer {
public:
    enum class WaitResult { kHeard, kTimeout, kFailed };

    virtual ~SpeechRecognizer() = default;

    // While inactive, what the microphone takes is dropped and nothing is heard.
    virtual void SetActive(bool active) = 0;
    // Waits at most timeout_ms for the next phrase. kFailed once the microphone is lost or the
    // recogniser was interrupted.
    virtual WaitResult Wait(uint32_t timeout_ms, Recognition& heard) = 0;
    // Drops what the microphone took so far, such as the program's own spoken prompt.
    virtual void Discard() = 0;
    // Makes a Wait in progress, and every later one, return kFailed. Any thread.
    virtual void Interrupt() = 0;
    // What the recogniser learnt of the speaker and the microphone so far, to hand to the next
    // recogniser of the same user as its profile; empty when it learns nothing.
    virtual std::string LearntProfile() { return {}; }
};

// What a recogniser is made from: the grammar's text (JSGF), the user's learnt profile (empty:
// none), and the microphone: an input of the devices (-1: the default input).
struct RecognizerSetup {
    std::string grammar;
    std::string profile;
    AudioDevices* devices = nullptr;
    int microphone = -1;
};

// Null when the recogniser cannot start (no model, a grammar it cannot read, no microphone).
using SpeechRecognizerMaker =
    std::function<std::unique_ptr<SpeechRecognizer>(const RecognizerSetup&)>;

}  // namespace torvex::platform
