#include "net/seal_memory.h"

#include <algorithm>
#include <utility>

#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// The stored list: the account ids, upper case, each followed by a comma.
constexpr char kSeparator = ',';

}  // namespace

SealMemory::SealMemory(platform::Registry* store, std::string path)
    : store_(store), path_(std::move(path)) {
    if (store_ == nullptr) {
        return;
    }
    const std::string stored = RegValue(path_, *store_).ReadString();
    for (std::size_t at = 0; at < stored.size() && known_.size() < kMostRemembered;) {
        const std::size_t end = std::min(stored.find(kSeparator, at), stored.size());
        if (end > at) {
            known_.insert(stored.substr(at, end - at));
        }
        at = end + 1;
    }
}

bool SealMemory::Knows(const std::string& account_id) const {
    std::lock_guard lock(mutex_);
    return known_.contains(ToUpper(account_id));
}

void SealMemory::Remember(const std::string& account_id) {
    const std::string aid = ToUpper(account_id);
    std::lock_guard lock(mutex_);
    if (aid.empty() || aid.find(kSeparator) != std::string::npos ||
        known_.size() >= kMostRemembered || !known_.insert(aid).second || store_ == nullptr) {
        return;
    }
    std::string list;
    for (const std::string& known : known_) {
        list += known;
        list += kSeparator;
    }
    RegValue(path_, *store_).WriteText(list);
}

}  // namespace torvex
