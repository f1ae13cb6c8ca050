#include "calls/voice_dialogue.h"

#include <array>

namespace torvex {
namespace {

constexpr int32_t kFirstDigit = 1504;  // "one"; ids 1504..1512 are one to nine
constexpr int32_t kDigitZero = 1513;   // "zero" and "oh"
// A telephone number has at least this many digits.
constexpr size_t kShortestNumber = 11;
// The read-back is spoken up to this many characters.
constexpr size_t kLongestReadBack = 2048;

constexpr std::array<const char*, 10> kDigitWords = {"zero ", "one ", "two ",   "three ", "four ",
                                                     "five ", "six ", "seven ", "eight ", "nine "};

const char kDidYouMean[] = "Did you mean";
const char kExecuting[] = "Executing the command";
const char kSayAgain[] = "Please Say the command again";
const char kInvalidNumber[] = "Not a valid Number, Please say again";

// The digit an id names; -1 when it names none.
int32_t DigitOf(int32_t value) {
    if (value >= kFirstDigit && value < kDigitZero) {
        return value - kFirstDigit + 1;
    }
    return value == kDigitZero ? 0 : -1;
}

}  // namespace

VoiceDialogue::Keyword VoiceDialogue::Classify(const std::string& text) {
    if (text == "yes") {
        return Keyword::kYes;
    }
    if (text == "no") {
        return Keyword::kNo;
    }
    if (text == "dial") {
        return Keyword::kDial;
    }
    if (text == "go") {
        return Keyword::kGo;
    }
    return text == "reset" ? Keyword::kReset : Keyword::kNone;
}

void VoiceDialogue::OnRecognition(const platform::Recognition& heard) {
    const Keyword keyword = Classify(heard.text);
    if (keyword == Keyword::kReset) {
        host_.PostCommand(kVoiceReset, {});
        EndNumber();
    } else if (mode_ == Mode::kCommand) {
        OnCommandMode(keyword, heard);
    } else {
        OnNumberMode(keyword, heard);
    }
}

void VoiceDialogue::OnCommandMode(Keyword keyword, const platform::Recognition& heard) {
    switch (keyword) {
        case Keyword::kNone:
            if (host_.Say(kDidYouMean) && host_.Say(heard.text)) {
                pending_ = heard.value;
            }
            break;
        case Keyword::kYes:
            if (pending_) {
                ExecutePending();
            } else {
                host_.Say(kSayAgain);
            }
            break;
        case Keyword::kDial:
            mode_ = Mode::kNumber;
            read_back_.clear();
            digits_.clear();
            break;
        default:
            break;
    }
}

void VoiceDialogue::OnNumberMode(Keyword keyword, const platform::Recognition& heard) {
    switch (keyword) {
        case Keyword::kNone:
            // Whatever was offered for confirmation before "dial" is forgotten here.
            pending_.reset();
            AddDigit(heard.value);
            break;
        case Keyword::kYes:
            if (host_.Say(kExecuting)) {
                host_.PostCommand(kVoiceDialNumber, digits_);
                EndNumber();
            }
            break;
        case Keyword::kNo:
            RejectNumber();
            break;
        case Keyword::kGo:
            if (digits_.size() < kShortestNumber) {
                RejectNumber();
            } else if (host_.Say(kDidYouMean)) {
                // The user confirms with "yes" or cancels with "no".
                host_.Say(read_back_.substr(0, kLongestReadBack));
            }
            break;
        default:
            break;
    }
}

void VoiceDialogue::ExecutePending() {
    const int32_t value = *pending_;
    if (value == kVoiceDisable) {
        if (!host_.Say(kExecuting)) {
            return;
        }
        host_.StopHearing();
        host_.PostCommand(kVoiceDisabled, {});
    } else if (value >= kVoiceFirstScreenCommand && value <= kVoiceLastScreenCommand) {
        if (!host_.Say(kExecuting)) {
            return;
        }
        host_.PostCommand(value, {});
    }
    pending_.reset();
}

void VoiceDialogue::AddDigit(int32_t value) {
    const int32_t digit = DigitOf(value);
    if (digit < 0) {
        return;
    }
    read_back_ += kDigitWords[static_cast<size_t>(digit)];
    digits_ += static_cast<char>('0' + digit);
}

void VoiceDialogue::EndNumber() {
    mode_ = Mode::kCommand;
    read_back_.clear();
    digits_.clear();
}

void VoiceDialogue::RejectNumber() {
    host_.Say(kInvalidNumber);
    EndNumber();
}

}  // namespace torvex
