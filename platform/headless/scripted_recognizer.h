#pragma once

#include <atomic>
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
    // The next recogniser to wait hears the words; none hears them while the recogniser is
    // inactive.
    void Say(std::string words) {
        std::lock_guard lock(mutex_);
        if (active_) {
            phrases_.push_back(std::move(words));
            changed_.notify_all();
        }
    }

    // Waits at most timeout_ms until every phrase said was heard and handled: the recogniser
    // waits for the next one, or hears nothing. True when it does.
    bool WaitUntilHandled(uint32_t timeout_ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
            return phrases_.empty() && (listeners_ > 0 || !active_);
        });
    }

    // The recogniser's side: while inactive, what is said is dropped.
    void SetActive(bool active) {
        std::lock_guard lock(mutex_);
        active_ = active;
        if (!active) {
            phrases_.clear();
        }
        changed_.notify_all();
    }

    // The recogniser's side: the next phrase within timeout_ms, or nothing.
    bool Take(uint32_t timeout_ms, const std::atomic<bool>& interrupted, std::string& words) {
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

    // Wakes a recogniser waiting in Take.

    void Wake() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> phrases_;
    int listeners_ = 0;
    bool active_ = false;
};

// A recogniser without a microphone: it hears the phrases the test says, and the command id the
// grammar gives them. Its own prompts never reach it, so Discard drops nothing.
class ScriptedRecognizer : public SpeechRecognizer {
public:
    ScriptedRecognizer(std::shared_ptr<ScriptedPhrases> phrases, const std::string& grammar)
        : phrases_(std::move(phrases)), grammar_(CommandGrammar::Read(grammar)) {}

    void SetActive(bool active) override { phrases_->SetActive(active); }

    WaitResult Wait(uint32_t timeout_ms, Recognition& heard) override {
        std::string words;
        if (!phrases_->Take(timeout_ms, interrupted_, words)) {
            return interrupted_ ? WaitResult::kFailed : WaitResult::kTimeout;
        }
        heard.value = grammar_.Match(words);
        heard.text = std::move(words);
        return WaitResult::kHeard;
    }

    void Discard() override {}

    void Interrupt() override {
        interrupted_ = true;
        phrases_->Wake();
    }

private:
    std::shared_ptr<ScriptedPhrases> phrases_;
    CommandGrammar grammar_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace torvex::platform
