#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/speech.h"

namespace torvex::platform {

// The texts a display-free voice was given, kept after the voice is gone. Any thread.
class SpokenTexts {
public:
    void Add(const std::string& text) {
        std::lock_guard lock(mutex_);
        texts_.push_back(text);
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// A voice without a sound device: it records what it was to say.
class RecordingSpeech : public Speech {
public:
    explicit RecordingSpeech(std::shared_ptr<SpokenTexts> spoken) : spoken_(std::move(spoken)) {}

    bool Speak(const std::string& text) override {
        spoken_->Add(text);
        return true;
    }

private:
    std::shared_ptr<SpokenTexts> spoken_;
};

}  // namespace torvex::platform
