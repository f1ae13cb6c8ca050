/*
 * Holds what the provider agent's transactions have in common: the constructor that gives each its
 * Call-ID, and the checks and quoting for text that goes into SIP messages. The text functions
 * keep no state and judge single characters, not the structure of a name.
 */
#include "net/uat.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "foundation/make_uuid.h"

namespace torvex {

namespace {

std::string NewCallId() {
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    return uuid;
}

// The cast matters: isalnum is undefined for negative values, which bytes above 0x7F have where
// char is signed.
bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// The account is copied, so later changes to the agent's own entry do not reach a running
// transaction.
UAT::UAT(ProxyUserAgent& agent, const SipAccount& account, int32_t kind, std::string call_id)
    : agent_(agent),
      account_(account),
      kind_(kind),
      call_id_(call_id.empty() ? NewCallId() : std::move(call_id)) {}

bool IsSipUserText(const std::string& text) {
    // "%", "@" and ":" are missing, so "ann@host" and escaped text such as "a%20b" are refused.
    static constexpr std::string_view kMarks = "-_.!~*'()&=+$,;?/";
    return !text.empty() && text.size() <= 256 && std::all_of(text.begin(), text.end(), [](char c) {
        return IsAlnum(c) || kMarks.find(c) != std::string_view::npos;
    });
}

bool IsSipHostText(const std::string& text) {
    return !text.empty() && text.size() <= 253 && std::all_of(text.begin(), text.end(), [](char c) {
        return IsAlnum(c) || c == '-' || c == '.';
    });
}

std::string SipDisplayName(const std::string& name) {
    // An empty name passes too and is returned without quotes.
    bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return IsAlnum(c) || c == ' ' || c == '-' || c == '.' || c == '_';
    });
    if (plain) {
        return name;
    }
    std::string quoted = "\"";
    for (char c : name) {
        // Line breaks are dropped, since they would end the header line the name stands in.
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace torvex
