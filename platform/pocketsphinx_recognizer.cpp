#include "platform/pocketsphinx_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_devices.h"
#include "platform/command_grammar.h"
#include "platform/log.h"

namespace torvex::platform {
namespace {

constexpr int kRate = 16000;
constexpr int kChunkSamples = 1600;  // 100 ms
// Room for four seconds of sound while the decoder catches up on a loaded machine.
constexpr int kQueuedChunks = 40;
// After a prompt, the microphone may still carry its end for this long.
constexpr int kDiscardChunks = 3;
// The most phrases kept for a slow reader; older ones are dropped.
constexpr size_t kMostPhrases = 16;
// A learnt profile longer than this is not one.
constexpr size_t kLongestProfile = 1024;

struct DecoderDeleter {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

// The grammar without its tags ("{1514}"), which the decoder has no use for: the command grammar
// names the ids. (The library's parser keeps every tag it read for ever.)
std::string WithoutTags(const std::string& text) {
    std::string plain;
    bool in_tag = false;
    for (const char c : text) {
        in_tag = c == '{' || (in_tag && c != '}');
        if (!in_tag && c != '}') {
            plain += c;
        }
    }
    return plain;
}

// Makes the grammar the decoder's search; false when it does not read. (The library's own
// ps_set_jsgf_string keeps the parsed grammar for ever.)
bool SearchGrammar(ps_decoder_t* decoder, const std::string& text) {
    jsgf_t* jsgf = jsgf_parse_string(WithoutTags(text).c_str(), nullptr);
    if (jsgf == nullptr) {
        return false;
    }
    bool searching = false;
    if (jsgf_rule_t* rule = jsgf_get_public_rule(jsgf)) {
        const float weight = static_cast<float>(cmd_ln_float32_r(ps_get_config(decoder), "-lw"));
        if (fsg_model_t* fsg = jsgf_build_fsg(jsgf, rule, ps_get_logmath(decoder), weight)) {
            searching = ps_set_fsg(decoder, "commands", fsg) == 0 &&
                        ps_set_search(decoder, "commands") == 0;
            fsg_model_free(fsg);
        }
    }
    jsgf_grammar_free(jsgf);
    return searching;
}

// The decoder over the model, with every word of the grammar in its dictionary (a word the
// dictionary spells in small letters only, as "Please", takes the small letters' sounds).
Decoder MakeDecoder(const std::string& grammar_text, const CommandGrammar& grammar) {
    const std::string model = POCKETSPHINX_MODEL_DIR;
    const std::string acoustic = model + "/en-us/en-us";
    const std::string dictionary = model + "/en-us/cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict",
                                   dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (config == nullptr) {
        return nullptr;
    }
    Decoder decoder(ps_init(config));
    cmd_ln_free_r(config);
    if (!decoder) {
        return nullptr;
    }
    for (const std::string& word : grammar.Words()) {
        if (char* known = ps_lookup_word(decoder.get(), word.c_str())) {
            ckd_free(known);
            continue;
        }
        std::string small = word;
        std::transform(small.begin(), small.end(), small.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        char* sounds = ps_lookup_word(decoder.get(), small.c_str());
        if (sounds == nullptr) {
            LogLine("speech: the dictionary has no word \"" + word + "\"");
            return nullptr;
        }
        ps_add_word(decoder.get(), word.c_str(), sounds, FALSE);
        ckd_free(sounds);
    }
    // The model normalises whole utterances; a microphone heard phrase by phrase is normalised
    // with the running mean, which carries over from phrase to phrase and is what a profile keeps.
    if (feat_t* features = ps_get_feat(decoder.get())) {
        features->cmn = CMN_LIVE;
    }
    return SearchGrammar(decoder.get(), grammar_text) ? std::move(decoder) : nullptr;
}

// The profile's numbers; empty when it is not a list of `count` finite numbers.
std::vector<mfcc_t> ReadProfile(const std::string& profile, size_t count) {
    std::vector<mfcc_t> values;
    if (profile.size() > kLongestProfile) {
        return {};
    }
    std::istringstream fields(profile);
    for (std::string field; std::getline(fields, field, ',');) {
        char* end = nullptr;
        const float value = std::strtof(field.c_str(), &end);
        if (field.empty() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 1e4F) {
            return {};
        }
        values.push_back(static_cast<mfcc_t>(value));
    }
    return values.size() == count ? values : std::vector<mfcc_t>{};
}

class PocketsphinxRecognizer : public SpeechRecognizer {
public:
    PocketsphinxRecognizer(Decoder decoder, CommandGrammar grammar,
                           std::unique_ptr<CaptureStream> microphone)
        : decoder_(std::move(decoder)),
          grammar_(std::move(grammar)),
          microphone_(std::move(microphone)) {}

    ~PocketsphinxRecognizer() override {
        Interrupt();
        if (capture_.joinable()) {
            capture_.join();
        }
    }

    // The cepstral mean the decoder starts from; ignored when it does not fit.
    void UseProfile(const std::string& profile) {
        feat_t* features = ps_get_feat(decoder_.get());
        if (features == nullptr || features->cmn_struct == nullptr) {
            return;
        }
        const std::vector<mfcc_t> mean =
            ReadProfile(profile, static_cast<size_t>(features->cmn_struct->veclen));
        if (!mean.empty()) {
            cmn_live_set(features->cmn_struct, mean.data());
        }
    }

    void StartCapture() {
        capture_ = std::thread([this] { Capture(); });
    }

    void SetActive(bool active) override {
        std::lock_guard lock(mutex_);
        active_ = active;
        if (!active) {
            heard_.clear();
        }
    }

    WaitResult Wait(uint32_t timeout_ms, Recognition& heard) override {
        std::unique_lock lock(mutex_);
        const bool ready = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                             [this] { return failed_ || !heard_.empty(); });
        if (failed_) {
            return WaitResult::kFailed;
        }
        if (!ready) {
            return WaitResult::kTimeout;
        }
        heard.text = std::move(heard_.front());
        heard_.pop_front();
        heard.value = grammar_.Match(heard.text);
        return WaitResult::kHeard;
    }

    void Discard() override {
        std::lock_guard lock(mutex_);
        heard_.clear();
        discard_chunks_ = kDiscardChunks;
        restart_ = true;
    }

    void Interrupt() override {
        {
            std::lock_guard lock(mutex_);
            failed_ = true;
            changed_.notify_all();
        }
        microphone_->Stop();
    }

    std::string LearntProfile() override {
        std::lock_guard lock(mutex_);
        return learnt_;
    }

private:
    // Capture thread: feeds the decoder while active and queues each phrase as it ends.
    void Capture() {
        std::vector<int16_t> chunk(kChunkSamples);
        bool in_phrase = false;
        ps_start_utt(decoder_.get());
        while (microphone_->Read(chunk)) {
            if (!TakesChunk()) {
                if (in_phrase) {
                    ps_end_utt(decoder_.get());
                    ps_start_utt(decoder_.get());
                    in_phrase = false;
                }
                continue;
            }
            ps_process_raw(decoder_.get(), chunk.data(), chunk.size(), FALSE, FALSE);
            const bool speaking = ps_get_in_speech(decoder_.get()) != 0;
            if (speaking) {
                in_phrase = true;
            } else if (in_phrase) {
                ps_end_utt(decoder_.get());
                Queue(ps_get_hyp(decoder_.get(), nullptr), CurrentMean());
                ps_start_utt(decoder_.get());
                in_phrase = false;
            }
        }
        ps_end_utt(decoder_.get());
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }

    // False while inactive or discarding; a discard also ends the phrase under way.
    bool TakesChunk() {
        std::lock_guard lock(mutex_);
        if (restart_) {
            restart_ = false;
            return false;
        }
        if (discard_chunks_ > 0) {
            --discard_chunks_;
            return false;
        }
        return active_;
    }

    // Capture thread: the decoder's estimate of the microphone's cepstral mean.
    std::string CurrentMean() {
        feat_t* features = ps_get_feat(decoder_.get());
        if (features == nullptr || features->cmn_struct == nullptr) {
            return {};
        }
        std::vector<mfcc_t> mean(static_cast<size_t>(features->cmn_struct->veclen));
        cmn_live_get(features->cmn_struct, mean.data());
        std::string profile;
        for (const mfcc_t value : mean) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
            profile += (profile.empty() ? "" : ",") + std::string(text);
        }
        return profile;
    }

    void Queue(const char* words, std::string mean) {
        if (words == nullptr || *words == '\0') {
            return;
        }
        std::lock_guard lock(mutex_);
        if (!active_ || discard_chunks_ > 0 || restart_) {
            return;
        }
        learnt_ = std::move(mean);
        if (heard_.size() == kMostPhrases) {
            heard_.pop_front();
        }
        heard_.emplace_back(words);
        changed_.notify_all();
    }

    Decoder decoder_;  // the capture thread's once it runs
    CommandGrammar grammar_;
    std::unique_ptr<CaptureStream> microphone_;
    std::thread capture_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> heard_;
    bool active_ = false;
    bool failed_ = false;
    bool restart_ = false;
    int discard_chunks_ = 0;
    std::string learnt_;  // the mean as it stood after the last phrase heard
};

}  // namespace

std::unique_ptr<SpeechRecognizer> CreatePocketsphinxRecognizer(const RecognizerSetup& setup) {
    if (setup.devices == nullptr) {
        return nullptr;
    }
    CommandGrammar grammar = CommandGrammar::Read(setup.grammar);
    if (grammar.Phrases().empty()) {
        return nullptr;
    }
    Decoder decoder = MakeDecoder(setup.grammar, grammar);
    if (!decoder) {
        LogLine("speech: pocketsphinx did not start");
        return nullptr;
    }
    std::unique_ptr<CaptureStream> microphone =
        setup.devices->OpenCapture(setup.microphone, kRate, kChunkSamples, kQueuedChunks);
    if (!microphone) {
        return nullptr;
    }
    auto recognizer = std::make_unique<PocketsphinxRecognizer>(
        std::move(decoder), std::move(grammar), std::move(microphone));
    recognizer->UseProfile(setup.profile);
    recognizer->StartCapture();
    return recognizer;
}

}  // namespace torvex::platform
