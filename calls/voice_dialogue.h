#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/speech_recognizer.h"

namespace torvex {

// The command ids of the spoken-command grammar that the dialogue itself acts on.
inline constexpr int32_t kVoiceDisable = 1502;
inline constexpr int32_t kVoiceDisabled = 1513;  // posted after a confirmed "disable"
inline constexpr int32_t kVoiceReset = 1600;
inline constexpr int32_t kVoiceFirstScreenCommand = 1514;
inline constexpr int32_t kVoiceLastScreenCommand = 1535;
// The id of a posted telephone number.
inline constexpr int32_t kVoiceDialNumber = -1;

// The spoken dialogue of the voice commands: each phrase heard is offered back ("Did you mean
// ...") and carried out after "yes"; "dial" collects digits until "go" or "yes"; "reset" acts at
// once. Engine thread.
class VoiceDialogue {
public:
    // What the dialogue does outside itself.
    class Host {
    public:
        virtual ~Host() = default;
        // Speaks the prompt and returns when it has been spoken; false when it could not be.
        virtual bool Say(const std::string& prompt) = 0;
        // Hands a command id, or kVoiceDialNumber with the digits, to the core.
        virtual void PostCommand(int32_t id, const std::string& digits) = 0;
        // A confirmed "disable": stop hearing until listening is started again.
        virtual void StopHearing() = 0;
    };

    enum class Mode { kCommand, kNumber };

    explicit VoiceDialogue(Host& host) : host_(host) {}

    void OnRecognition(const platform::Recognition& heard);

    Mode CurrentMode() const { return mode_; }

private:
    enum class Keyword { kNone, kYes, kNo, kDial, kGo, kReset };

    static Keyword Classify(const std::string& text);
    void OnCommandMode(Keyword keyword, const platform::Recognition& heard);
    void OnNumberMode(Keyword keyword, const platform::Recognition& heard);
    void ExecutePending();
    void AddDigit(int32_t value);
    // Back to command mode with no digits.
    void EndNumber();
    void RejectNumber();

    Host& host_;
    Mode mode_ = Mode::kCommand;
    // The command offered for confirmation; none once carried out.
    std::optional<int32_t> pending_;
    std::string read_back_;  // the digits' words, each followed by one blank
    std::string digits_;     // the digits as "0".."9"
};

}  // namespace torvex
