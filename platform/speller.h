#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::platform {

// A spelling dictionary: whether a word is spelt right, and words close to one that is not.
// Words are UTF-8. Not safe for use by two threads at once.
class Speller {
public:
    virtual ~Speller() = default;

    virtual bool IsCorrect(std::string_view word) const = 0;
    // Best first.
    virtual std::vector<std::string> Suggest(std::string_view word) const = 0;
};

// A hunspell dictionary from its affix and word files (UTF-8 ones); null when either file is
// missing or the dictionary cannot be loaded.
std::unique_ptr<Speller> OpenHunspell(const std::string& affix_path, const std::string& word_path);

// Where the system's hunspell dictionaries are.
inline constexpr char kHunspellFolder[] = "/usr/share/hunspell";

}  // namespace torvex::platform
