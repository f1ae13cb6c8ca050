#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/command_grammar.h"
#include "platform/speech_recognizer.h"

namespace torvex::platform {

// The phrases a test says to the display-free recognisers, which outlive them. Any thread.
class ScriptedPhrases {
public:
    // The next recogniser to wait hears the words.
    void Say(std::string words) {
        std::lock_guard lock(mutex_);
        phrases_.push_back(std::move(words));
        changed_.notify_all();
    }

    // Waits at most timeout_ms until every phrase said was heard and handled: the recogniser
    // waits for the next one. True when it does.
    bool WaitUntilHandled(uint32_t timeout_ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return phrases_.empty() && listeners_ > 0; });
    }

    // The recogniser's side: the next phrase within timeout_ms, or nothing.
    bool Take(uint32_t timeout_ms, const bool& interrupted, std::string& words) {
        std::unique_lock lock(mutex_);
        ++listeners_;
        changed_.notify_all();
        const bool heard = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                             [&] { return interrupted || !phrases_.empty(); });
        --listeners_;
        if (!heard || interrupted) {
            return false;
        }
        words = std::move(phrases_.front());
        phrases_.pop_front();
        return true;
    }

    void Wake() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    std::mutex& Mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> phrases_;
    int listeners_ = 0;
};

// A recogniser without a microphone: it hears the phrases the test says, and the command id the
// grammar gives them. A phrase said while it is inactive is dropped. Its own prompts never reach
// it, so Discard drops nothing.
class ScriptedRecognizer : public SpeechRecognizer {
public:
    ScriptedRecognizer(std::shared_ptr<ScriptedPhrases> phrases, const std::string& grammar)
        : phrases_(std::move(phrases)), grammar_(CommandGrammar::Read(grammar)) {}

    void SetActive(bool active) override {
        std::lock_guard lock(phrases_->Mutex());
        active_ = active;
    }

    WaitResult Wait(uint32_t timeout_ms, Recognition& heard) override {
        std::string words;
        if (!phrases_->Take(timeout_ms, interrupted_, words)) {
            std::lock_guard lock(phrases_->Mutex());
            return interrupted_ ? WaitResult::kFailed : WaitResult::kTimeout;
        }
        {
            std::lock_guard lock(phrases_->Mutex());
            if (!active_) {
                return WaitResult::kTimeout;
            }
        }
        heard.value = grammar_.Match(words);
        heard.text = std::move(words);
        return WaitResult::kHeard;
    }

    void Discard() override {}

    void Interrupt() override {
        {
            std::lock_guard lock(phrases_->Mutex());
            interrupted_ = true;
        }
        phrases_->Wake();
    }

private:
    std::shared_ptr<ScriptedPhrases> phrases_;
    CommandGrammar grammar_;
    bool active_ = false;       // guarded by the phrases' mutex
    bool interrupted_ = false;  // guarded by the phrases' mutex
};

}  // namespace torvex::platform
