#include <hunspell.h>

#include <filesystem>
#include <system_error>

#include "platform/speller.h"

namespace torvex::platform {
namespace {

// Words longer than this are no words; hunspell need not look at them.
constexpr std::size_t kMaxWordBytes = 100;

class HunspellSpeller : public Speller {
public:
    explicit HunspellSpeller(Hunhandle* handle) : handle_(handle) {}
    ~HunspellSpeller() override { Hunspell_destroy(handle_); }

    HunspellSpeller(const HunspellSpeller&) = delete;
    HunspellSpeller& operator=(const HunspellSpeller&) = delete;

    bool IsCorrect(std::string_view word) const override {
        if (word.empty() || word.size() > kMaxWordBytes) {
            return false;
        }
        return Hunspell_spell(handle_, std::string(word).c_str()) != 0;
    }

    std::vector<std::string> Suggest(std::string_view word) const override {
        std::vector<std::string> words;
        if (word.empty() || word.size() > kMaxWordBytes) {
            return words;
        }
        char** list = nullptr;
        const int count = Hunspell_suggest(handle_, &list, std::string(word).c_str());
        for (int i = 0; i < count; ++i) {
            words.emplace_back(list[i]);
        }
        if (list != nullptr) {
            Hunspell_free_list(handle_, &list, count);
        }
        return words;
    }

private:
    Hunhandle* handle_;
};

bool IsFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::unique_ptr<Speller> OpenHunspell(const std::string& affix_path, const std::string& word_path) {
    // Hunspell makes an empty dictionary of files it cannot read.
    if (!IsFile(affix_path) || !IsFile(word_path)) {
        return nullptr;
    }
    Hunhandle* handle = Hunspell_create(affix_path.c_str(), word_path.c_str());
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_unique<HunspellSpeller>(handle);
}

}  // namespace torvex::platform
