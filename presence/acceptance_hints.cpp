#include "presence/acceptance_hints.h"

#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {

template <typename Table>
bool AcceptanceHints::MakeRoom(Table& table, Clock::time_point now) {
    std::erase_if(table, [now](const auto& entry) { return now - entry.second.kept >= kLifetime; });
    return table.size() < kMost;
}

bool AcceptanceHints::Keep(AcceptanceHint hint) {
    if (hint.document.size() > kLongestDocument) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!MakeRoom(hints_, now)) {
        return false;
    }
    std::string login = ToUpper(hint.login);
    return hints_.try_emplace(std::move(login), Timed<AcceptanceHint>{std::move(hint), now}).second;
}

std::optional<AcceptanceHint> AcceptanceHints::Take(const std::string& login) {
    std::lock_guard lock(mutex_);
    MakeRoom(hints_, Clock::now());
    const auto found = hints_.find(ToUpper(login));
    if (found == hints_.end()) {
        return std::nullopt;
    }
    AcceptanceHint hint = std::move(found->second.value);
    hints_.erase(found);
    return hint;
}

void AcceptanceHints::Answered(const std::string& rid, const std::string& login) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    if (MakeRoom(answered_, now)) {
        answered_.insert_or_assign(rid, Timed<std::string>{ToUpper(login), now});
    }
}

bool AcceptanceHints::WasAnswered(const std::string& rid, const std::string& login) {
    std::lock_guard lock(mutex_);
    MakeRoom(answered_, Clock::now());
    const auto found = answered_.find(rid);
    return found != answered_.end() && found->second.value == ToUpper(login);
}

void AcceptanceHints::Clear() {
    std::lock_guard lock(mutex_);
    hints_.clear();
    answered_.clear();
}

}  // namespace torvex
