#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/command_grammar.h"
#include "platform/speech_recognizer.h"

namespace torvex::platform {

// The phrases a test says to the display-free recognisers, which outlive them: an active
// recogniser hears each phrase, one at a time in order; while none is active, what is said is
// dropped. Any thread.
class ScriptedPhrases {
public:
    void Say(std::string words) {
        std::lock_guard lock(mutex_);
        if (active_ > 0) {
            phrases_.push_back(std::move(words));
            changed_.notify_all();
        }
    }

    // Waits at most timeout_ms until every phrase said was heard and handled: an active
    // recogniser waits for the next one, or none is active. True when it does.
    bool WaitUntilHandled(uint32_t timeout_ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
            return phrases_.empty() && (active_ == 0 || ActiveListening());
        });
    }

    // The recogniser's side: its active flag, which this lock guards, changes.
    void SetActive(bool& flag, bool active) {
        std::lock_guard lock(mutex_);
        if (flag != active) {
            active_ += active ? 1 : -1;
            flag = active;
        }
        if (active_ == 0) {
            phrases_.clear();
        }
        changed_.notify_all();
    }

    // The recogniser's side: the next phrase within timeout_ms while its flag is set, or nothing.
    bool Take(uint32_t timeout_ms, const bool& active, const std::atomic<bool>& interrupted,
              std::string& words) {
        std::unique_lock lock(mutex_);
        listening_.push_back(&active);
        changed_.notify_all();
        const bool heard = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            return interrupted || (active && !phrases_.empty());
        });
        listening_.erase(std::find(listening_.begin(), listening_.end(), &active));
        if (!heard || interrupted) {
            return false;
        }
        words = std::move(phrases_.front());
        phrases_.pop_front();
        return true;
    }

    // Wakes the recognisers waiting in Take.
    void Wake() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    bool ActiveListening() const {
        return std::any_of(listening_.begin(), listening_.end(), [](const bool* a) { return *a; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> phrases_;
    std::vector<const bool*> listening_;  // the flags of the recognisers in Take
    int active_ = 0;                      // how many recognisers are active
};

// A recogniser without a microphone: it hears the phrases the test says, and the command id the
// grammar gives them. Its own prompts never reach it, so Discard drops nothing.
class ScriptedRecognizer : public SpeechRecognizer {
public:
    ScriptedRecognizer(std::shared_ptr<ScriptedPhrases> phrases, const std::string& grammar)
        : phrases_(std::move(phrases)), grammar_(CommandGrammar::Read(grammar)) {}

    ~ScriptedRecognizer() override { phrases_->SetActive(active_, false); }

    void SetActive(bool active) override { phrases_->SetActive(active_, active); }

    WaitResult Wait(uint32_t timeout_ms, Recognition& heard) override {
        std::string words;
        if (!phrases_->Take(timeout_ms, active_, interrupted_, words)) {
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
    bool active_ = false;  // guarded by the phrases' lock
    std::atomic<bool> interrupted_{false};
};

}  // namespace torvex::platform
