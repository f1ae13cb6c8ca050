#include "shell/chat_keys.h"

#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

constexpr char kWindowKeySeparator = '\x1f';

std::string JoinSorted(std::string_view own_login, std::string_view peer_login,
                       std::string_view separator) {
    std::string first = ToUpper(own_login);
    std::string second = ToUpper(peer_login);
    if (second < first) {
        std::swap(first, second);
    }
    return first.append(separator).append(second);
}

}  // namespace

std::string ConversationKey(std::string_view own_login, std::string_view peer_login) {
    return JoinSorted(own_login, peer_login, {});
}

std::string ConversationWindowKey(std::string_view own_login, std::string_view peer_login) {
    return JoinSorted(own_login, peer_login, std::string_view(&kWindowKeySeparator, 1));
}

uint32_t WhiteboardSenderNumber(std::string_view own_login, std::string_view peer_login) {
    return ToUpper(own_login) < ToUpper(peer_login) ? 0 : 1;
}

}  // namespace torvex
